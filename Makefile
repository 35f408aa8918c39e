# Thin wrapper over CMake. `make run` starts the program, `make test` runs the whole suite.
JOBS ?= $(shell nproc 2>/dev/null | awk '{ print ($$1 > 8) ? 8 : $$1 }')
FUZZ_SECONDS ?= 20

.PHONY: run test build build-asan build-fuzz bench setup clean diskettes install deb deb-check fuzz \
	crash fault-matrix

setup:
	@scripts/setup.sh

CONFIGURE_BUILD = cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOR_WERROR=ON >/dev/null

build: setup
	@$(CONFIGURE_BUILD)
	@cmake --build build -j $(JOBS)

build-asan: setup
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DZOR_SANITIZE=ON -DZOR_WERROR=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

build-fuzz: setup
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DZOR_FUZZ=ON -DZOR_FUZZ_SECONDS=$(FUZZ_SECONDS) -DZOR_WERROR=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target zor_fuzzers

# Every library alone as a shared library that must find each symbol it uses in the libraries it
# links: a call up the layers, which the program's link would let through, fails here. Unoptimised,
# since only the link counts.
.PHONY: build-layers
build-layers: setup
	@cmake -S . -B build-layers -DZOR_SHARED_LAYERS=ON -DZOR_WERROR=ON >/dev/null
	@cmake --build build-layers -j $(JOBS) --target zor_libraries

# Quiet when everything is up to date; ZOR_LINE=sip starts the SIP line instead of the simulated one.
run: setup
	@$(CONFIGURE_BUILD)
	@scripts/build-quiet.sh build $(JOBS) zor_run
	@scripts/run.sh

test: build build-asan build-fuzz build-layers
	@cd build && ctest --output-on-failure -j $(JOBS)
	@cd build-asan && ctest --output-on-failure -j $(JOBS)
	@cd build-fuzz && ctest --output-on-failure -j $(JOBS) -L fuzz
	@ZOR_BENCH_SHORT=1 scripts/bench.sh

bench: build
	@scripts/bench.sh

# The delivery diskettes as folders under build/diskettes, and an installation from them on C.
diskettes: build
	@scripts/make-diskettes.sh build

install: build
	@scripts/install.sh

# Every fuzzer for FUZZ_SECONDS each, its corpus in the repository grown by what it found.
fuzz: build-fuzz
	@scripts/fuzz.sh $(FUZZ_SECONDS)

# The real program killed at random points of every path that writes, CRASH_RUNS times.
CRASH_RUNS ?= 1000
crash: build
	@build/tests/zor-crash-harness $(CRASH_RUNS)

# The Debian package, in build/package; deb-check installs it on this machine, tries it and
# removes it again (as root).
deb: build
	@cd build && cpack -G DEB >/dev/null && ls package/*.deb

deb-check: deb
	@scripts/check-deb.sh build/package/zoravox_*.deb

clean:
	rm -rf build build-asan build-fuzz build-layers

# Every disk operation of every writer failed once with each fault; the table of outcomes.
fault-matrix: build
	@build/tests/zor-fault-matrix "$(FAULT_SCENARIOS)"
