# SPDX-License-Identifier: GPL-2.0-or-later
#
# Thin front end over CMake: `make demo` and `make test` are the two quick-start commands.
# Every rule that builds first runs the set-up script, which checks (and where it can,
# installs) the Debian packages the build needs; `make test SETUP=:` skips it.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TARGETS := fuzz_config_reader fuzz_write_back fuzz_parse_hex fuzz_eeprom_chip fuzz_config_file \
	fuzz_mount_info fuzz_option_values fuzz_request_parser fuzz_sim_options fuzz_card_image \
	fuzz_log_reader fuzz_run_log_index fuzz_lease_file
FUZZ_CXX_FLAGS := -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

SETUP ?= sh scripts/install-deps.sh

.PHONY: all build setup test demo bench clean fuzz dos package dos-package

all: build

setup:
	$(SETUP)

# The build ends with a note when prog9346 (the program for a real Linux PC) could not
# be built, naming what is missing; CMake leaves that note in the build folder.
build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	@if [ -f $(BUILD)/prog9346-not-built.txt ]; then cat $(BUILD)/prog9346-not-built.txt; fi
	@if [ -f $(BUILD)/ledger-not-built.txt ]; then cat $(BUILD)/ledger-not-built.txt; fi

# The last line names every test that was skipped, with its reason and how to enable it.
test: build
	@if [ ! -f $(BUILD)/tests/CTestTestfile.cmake ]; then \
		echo "make test: the tests were not built: GoogleTest (libgtest-dev) is missing, or PROG9346_TESTS is OFF"; \
		exit 1; fi
	@cd $(BUILD) && { ctest --output-on-failure --no-tests=error -j $(JOBS); echo $$? >ctest-status; } \
		| tee ctest-output.txt; \
	if [ -f prog9346-not-built.txt ]; then cat prog9346-not-built.txt; fi; \
	python3 $(CURDIR)/scripts/skipped_tests.py ctest-output.txt Testing/Temporary/LastTest.log; \
	exit $$(cat ctest-status)

demo: build
	sh examples/demo.sh $(BUILD)
	@if [ -f $(BUILD)/prog9346-not-built.txt ]; then cat $(BUILD)/prog9346-not-built.txt; fi

# Release build with the benchmarks, then the benchmarks and the process-level scripts,
# printed as one table.
BENCH_BUILD ?= build-bench

bench: setup
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPROG9346_BENCHMARKS=ON -DPROG9346_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	python3 benchmarks/report.py $(BENCH_BUILD)

clean:
	rm -rf $(BUILD)

# The DOS programs, PROG9346.EXE and P9346SIM.EXE, with g++ and ld alone (dos/dos.mk),
# then their sizes (dos/dos_sizes.sh).
DOS_BUILD ?= build-dos

dos:
	$(SETUP) --dos
	$(MAKE) -f dos/dos.mk DOS_BUILD=$(DOS_BUILD) dos-all
	@sh dos/dos_sizes.sh $(DOS_BUILD)

# The DOS release file: PROG9346.EXE, the trainer P9346SIM.EXE, a sample 6B51.CFG,
# README.TXT and the licence COPYING.TXT, with CR LF line ends and 8.3 names, in one
# zip in the DOS build folder.
dos-package: dos
	sh dos/dos_package.sh $(DOS_BUILD)

# The Debian packages prog9346, prog9346-sim and prog9346-doc (CPack,
# packaging/packaging.cmake) in $(PACKAGE_BUILD)/packages, then lintian on them: a
# lintian error fails the rule, and so does a program without Debian's hardening.
# prog9346-sim is linked dynamically there, as Debian wants its programs.
HARDENING_TAGS := hardening-no-bindnow,hardening-no-fortify-functions,hardening-no-relro,hardening-no-pie
PACKAGE_BUILD ?= build-package

package:
	$(SETUP) --package
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DPROG9346_TESTS=OFF \
		-DPROG9346_STATIC_SIM=OFF $(CMAKE_FLAGS)
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/packages/*.deb
	@# CPack says "CPACK_DEBIAN_PACKAGE_DEPENDS not set" of prog9346-doc, which needs no
	@# package; the programs' packages get theirs from dpkg-shlibdeps: the line says so.
	cd $(PACKAGE_BUILD) && cpack -G DEB >cpack.log 2>&1; status=$$?; \
		sed 's/^-- CPACK_DEBIAN_PACKAGE_DEPENDS not set, the package will have no dependencies\.$$/-- prog9346-doc depends on no package (documents and scripts); the programs get theirs from dpkg-shlibdeps/' \
		cpack.log; exit $$status
	lintian --fail-on error $(PACKAGE_BUILD)/packages/*.deb
	@if lintian -I --tags $(HARDENING_TAGS) $(PACKAGE_BUILD)/packages/*.deb | grep .; then \
		echo "make package: a program lacks the hardening named above"; exit 1; fi
	@ls -1 $(PACKAGE_BUILD)/packages/*.deb
	@if [ -f $(PACKAGE_BUILD)/prog9346-not-built.txt ]; then cat $(PACKAGE_BUILD)/prog9346-not-built.txt; fi

# Every fuzz target for FUZZ_SECONDS seconds, each on a copy of its seed corpus in the
# build folder (fuzz/corpus stays as committed); stops at the first target that fails.
# What the code under test prints is dropped (-close_fd_mask=3); the fuzzer's own lines
# and the sanitizers' reports still show. A target run alone on a finding says what
# differs.
fuzz:
	$(SETUP) --fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPROG9346_FUZZ=ON -DPROG9346_TESTS=OFF \
		"-DCMAKE_CXX_FLAGS=$(FUZZ_CXX_FLAGS)" "-DCMAKE_C_FLAGS=$(FUZZ_CXX_FLAGS)"
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)
	set -e; for target in $(FUZZ_TARGETS); do \
		mkdir -p $(FUZZ_BUILD)/corpus/$$target $(FUZZ_BUILD)/artifacts; \
		cp fuzz/corpus/$$target/* $(FUZZ_BUILD)/corpus/$$target/; \
		echo "== $$target for $(FUZZ_SECONDS) s"; \
		$(FUZZ_BUILD)/fuzz/$$target -max_total_time=$(FUZZ_SECONDS) -timeout=25 -close_fd_mask=3 \
			-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$target- \
			$(FUZZ_BUILD)/corpus/$$target; \
	done
