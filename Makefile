.PHONY: all deps build test lint package fleet-drill run faults bench clean

all: build

deps:
	@scripts/deps.sh

build: deps
	@cmake --preset mingw >/dev/null
	@cmake --build --preset mingw

test: build
	@scripts/test.sh

lint: deps
	@scripts/lint.sh

package: deps
	@cmake --preset mingw >/dev/null
	@cmake --build --preset mingw --target msi

fleet-drill: package
	@scripts/fleet-drill.sh

run: build
	@scripts/run.sh

faults: build
	@scripts/faults.sh

bench: build
	@scripts/bench.sh

clean:
	rm -rf build
