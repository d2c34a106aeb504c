# Thin wrappers over the setup script, the CMake presets and the test harness.
PYTHON := /usr/bin/python3
PRESETS := dev windows-x86 windows-x64 fuzz
FUZZ_SECONDS ?= 60

.PHONY: setup build test demo fuzz bench

setup:
	@scripts/setup.sh

build: setup
	@set -e; for preset in $(PRESETS); do \
	  cmake --preset $$preset >/dev/null; \
	  cmake --build --preset $$preset; \
	done

test: build
	ctest --preset dev
	ctest --preset fuzz
	cd tests/e2e && $(PYTHON) -m pytest -n 4 -q

demo: build
	$(PYTHON) scripts/demo.py

# Timings under Wine against the platform's floor; writes docs/benchmarks.md. Not part of test.
bench: build
	$(PYTHON) bench/run.py

# Each fuzz target for FUZZ_SECONDS from its seeds; what it adds or finds stays under build/fuzz/.
fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@set -e; for exe in build/fuzz/fuzz_*; do \
	  target=$${exe#build/fuzz/fuzz_}; \
	  mkdir -p build/fuzz/corpus/$$target build/fuzz/findings/$$target; \
	  $$exe -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/findings/$$target/ \
	    build/fuzz/corpus/$$target tests/fuzz/corpus/$$target; \
	done
