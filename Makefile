# The two commands of the README. Both install what is missing first.
PRESET ?= release
BUILD := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: run test build program bootstrap configure bench clean

bootstrap:
	@bash scripts/bootstrap

configure: bootstrap
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The program alone, with what it loads at run time (its page is built into it; ONNX Runtime and
# the models sit beside it): no test, benchmark or fuzz target.
program: configure
	@cmake --build $(BUILD) -j $(JOBS) --target pelvor

run: program
	@$(BUILD)/bin/pelvor $(ARGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

bench: build
	@bash scripts/bench $(BUILD)

clean:
	rm -rf build/release build/debug build/asan
