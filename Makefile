# Thin wrappers over the setup script, the CMake presets and the test harness.
PYTHON := /usr/bin/python3
PRESETS := dev windows-x86 windows-x64

.PHONY: setup build test demo bench

setup:
	@scripts/setup.sh

build: setup
	@set -e; for preset in $(PRESETS); do \
	  cmake --preset $$preset >/dev/null; \
	  cmake --build --preset $$preset; \
	done

test: build
	ctest --preset dev
	cd tests/e2e && $(PYTHON) -m pytest -n 4 -q

demo: build
	$(PYTHON) scripts/demo.py

# Timings under Wine against the platform's floor; writes docs/benchmarks.md. Not part of test.
bench: build
	$(PYTHON) bench/run.py
