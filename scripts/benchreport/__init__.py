"""The pieces of bench_report.py: reading a run, its tables, sections, targets and pictures."""
