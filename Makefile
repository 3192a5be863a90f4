# kavoztool: make run | make test | make bench
JOBS ?= $(shell nproc)
DOWNLOADS := $(CURDIR)/build/_downloads
RELEASE := build/release
ASAN := build/asan

.PHONY: all deps release asan run test bench clean

all: release

deps:
	@./deps/install.sh

# The program is also copied to build/kavoztool, its renderer beside it:
# from there it finds the shipped workspace Resources/ by itself.
release: deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DKAVOZ_DOWNLOAD_DIR=$(DOWNLOADS) >/dev/null
	@cmake --build $(RELEASE) -j$(JOBS)
	@cp $(RELEASE)/kavoztool $(RELEASE)/kavoz_renderer build/

asan: deps
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DKAVOZ_SANITIZE=ON -DKAVOZ_BENCH=OFF \
		-DKAVOZ_DOWNLOAD_DIR=$(DOWNLOADS) >/dev/null
	@cmake --build $(ASAN) -j$(JOBS)

run: release
	build/kavoztool $(ARGS)

test: asan
	cd $(ASAN) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
		ctest --output-on-failure -j$(JOBS)

bench: release
	$(RELEASE)/bench/kavoz_bench
	sh bench/idle_cpu.sh $(RELEASE)/kavoztool 5

clean:
	rm -rf build
