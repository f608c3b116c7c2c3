"""The benchmarks that run_benchmarks.py drives, one module each, and what
they share (programs.py)."""
