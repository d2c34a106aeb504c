# Thin wrappers over the setup script, the CMake presets and the test harness.
PYTHON := /usr/bin/python3
PRESETS := dev windows-x86 windows-x64

.PHONY: setup build test demo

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
