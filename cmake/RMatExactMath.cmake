# rmat_exact_math(<target>): compile <target>'s sources so that every floating-point
# operation is rounded as written. A fused multiply-add (which -march=native would allow)
# or fast-math would change the bits of a product; x87 excess precision on 32-bit x86
# would too, so there SSE2 arithmetic is asked for.
function(rmat_exact_math target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise)
  endif()
endfunction()
