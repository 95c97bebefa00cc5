# rmat_exact_math(<target>): compile <target>'s sources so that every floating-point
# operation is rounded as written. A fused multiply-add (which -march=native would allow)
# or fast-math would change the bits of a product; x87 excess precision on 32-bit x86
# would too, so there SSE2 arithmetic is asked for. The files that compute also turn
# contraction off in their own source (kernels/ExactMath.h), which holds in builds without
# these flags; here it is said once more for the whole target.
function(rmat_exact_math target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -ffp-contract=off -fno-fast-math)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
      target_compile_options(${target} PRIVATE -msse2 -mfpmath=sse)
    endif()
  elseif(MSVC)
    target_compile_options(${target} PRIVATE /fp:precise)
  endif()
  # GCC's link-time optimisation could inline these functions into their callers, where they
  # would be compiled with the caller's contraction (GCC's default contracts). The source's
  # own setting already keeps GCC from inlining them there; still, these objects are never
  # made for link-time optimisation, whether a project asks for it through the CMake property
  # or through -flto in its flags (-fno-lto comes after those flags). Clang keeps the
  # contraction choice with each operation, so its link-time optimisation is left alone.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION OFF)
    target_compile_options(${target} PRIVATE -fno-lto)
  endif()
endfunction()
