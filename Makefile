# Entry points: `make play` builds the player and plays the bundled movie,
# `make test` builds the test configuration (sanitizers on) and runs every test.

JOBS ?= $(shell nproc)
BUILD_RELEASE := build/release
BUILD_TEST := build/test
BUILD_BENCH := build/bench
BUILD_FUZZ := build/fuzz
FUZZ_SECONDS ?= 30
FUZZ_FLAGS ?= -entropic=0
CMAKE_COMMON := -G Ninja -S .

.PHONY: play test bench fuzz setup clean

setup:
	@bash scripts/setup

play: setup
	cmake $(CMAKE_COMMON) -B $(BUILD_RELEASE) -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF
	cmake --build $(BUILD_RELEASE) -j $(JOBS)
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD_RELEASE)/bin/vyxplayer; \
	else \
	  echo "No display: playing 300 frames headless into $(BUILD_RELEASE)/corvellan.png and corvellan.wav"; \
	  $(BUILD_RELEASE)/bin/vyxplayer --Headless --Frames 300 --Screenshot $(BUILD_RELEASE)/corvellan.png \
	    --AudioOut $(BUILD_RELEASE)/corvellan.wav; \
	fi

test: setup
	cmake $(CMAKE_COMMON) -B $(BUILD_TEST) -DCMAKE_BUILD_TYPE=Debug -DVYX_SANITIZE=ON -DVYX_TESTS=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

bench: setup
	cmake $(CMAKE_COMMON) -B $(BUILD_BENCH) -DCMAKE_BUILD_TYPE=Release -DVYX_TESTS=OFF -DVYX_BENCH=ON
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bin/bench_*; do echo "== $$b"; $$b || exit 1; done

# Every target runs for FUZZ_SECONDS, JOBS at a time; a find in any of them
# fails the run once all have ended. The entropic scheduler is off by
# default: its bookkeeping per covered feature costs targets that cover
# tens of thousands of edges per input most of their time.
fuzz: setup
	CC=clang CXX=clang++ cmake $(CMAKE_COMMON) -B $(BUILD_FUZZ) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVYX_TESTS=OFF -DVYX_FUZZ=ON
	cmake --build $(BUILD_FUZZ) -j $(JOBS)
	@ls $(BUILD_FUZZ)/bin/fuzz_* | xargs -P $(JOBS) -I{} scripts/fuzz-target $(BUILD_FUZZ) $(FUZZ_SECONDS) {} $(FUZZ_FLAGS) \
	  || { echo "fuzz: a target found a fault (lines marked FIND above)"; exit 1; }

clean:
	rm -rf build
