# Entry points. Each first installs what is missing (scripts/install-deps).
#   make        build everything (emulator, firmware images, assets, tests)
#   make run    the clock in the emulator, the start-up done for you
#               (make run DIALOGUE=1: type the date and touch the calibration yourself)
#   make test   every test
#   make bench  the benchmark figures, one `name value unit` line each
#   make say TEXT="Son las siete"   speak a text through the firmware into build/say.wav
#   make web    the clock in a web page (WebAssembly), into build/web/
#   make serve  serves build/web/ on 127.0.0.1 (PORT=8040) and prints the address
#   make phrases  every phrase of the clock as a WAV in build/phrases/, index.html to play them
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench say phrases format format-check clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null; fi

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@DIALOGUE="$(DIALOGUE)" scripts/run-clock

test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The figures alone on stdout: the build's own output goes to a log.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) >$(BUILD)/bench-build.log 2>&1 || { cat $(BUILD)/bench-build.log; exit 1; }
	@scripts/bench

say: build
	@scripts/say "$(TEXT)"

# Configured again first: emscripten may have been installed since the build
# directory was made.
web: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target web
	@echo "web: the page is in $(BUILD)/web/ (make serve)"

# PORT=0 picks a free port. The build's own output goes to a log, so the
# address is what shows.
PORT ?= 8040
serve: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target web >$(BUILD)/serve-build.log 2>&1 || { cat $(BUILD)/serve-build.log; exit 1; }
	@BUILD=$(BUILD) scripts/serve --port $(PORT)

phrases: build
	@BUILD=$(BUILD) scripts/phrases

format: deps
	@find firmware emulator tools tests bench \( -name '*.cpp' -o -name '*.h' \) -print0 | xargs -0 clang-format -i

format-check: deps
	@cmake -DREPO=$(CURDIR) -P cmake/format-check.cmake

clean:
	rm -rf $(BUILD)
