# The DOS build: PROG9346.EXE (the utility on the PC's PCI BIOS and ports) and
# P9346SIM.EXE (the utility on the simulated card, for the tests in DOSBox), both small-
# model MZ executables made by g++ in its 16-bit mode and GNU ld, nothing else.
#
#   make -f dos/dos.mk [DOS_BUILD=folder]        (the top Makefile's `make dos`)
#
# The code is 32-bit code with operand-size prefixes that runs in real mode on a 386 or
# later. Nothing of a C library or libgcc is linked: dos/ supplies the start-up, the
# memory and string functions, the 64-bit division and the system calls.
DOS_BUILD ?= build-dos
DOS_CXX ?= g++

DOS_CXXFLAGS := -std=c++20 -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti \
	-fno-pic -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-stack-protector \
	-ffunction-sections -fdata-sections \
	-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -I. -I$(DOS_BUILD)/generated \
	-MMD -MP
DOS_LDFLAGS := -m16 -nostdlib -static -Wl,-m,elf_i386 -Wl,--gc-sections -T dos/dos.ld

# The core: every platform compiles all of it.
DOS_CORE := $(wildcard base/*.cpp app/*.cpp config/*.cpp hw/*.cpp)
# What every DOS program needs: start-up, runtime, system calls.
DOS_RUNTIME := dos/start.S dos/interrupt_call.S dos/startup.cpp dos/dos_exit.cpp \
	dos/string_functions.cpp dos/division64.cpp dos/runtime_support.cpp dos/dos_ticks.cpp \
	dos/dos_system_io.cpp
DOS_UTILITY := $(DOS_CORE) $(DOS_RUNTIME) dos/dos_platform.cpp dos/main.cpp
DOS_SIM := $(DOS_CORE) $(DOS_RUNTIME) sim/eeprom_chip.cpp sim/controller_model.cpp \
	sim/virtual_clock.cpp sim/pci_bios_model.cpp sim/simulated_pc.cpp dos/sim_chip_file.cpp \
	dos/sim_main.cpp

dos_objects = $(patsubst %,$(DOS_BUILD)/obj/%.o,$(1))

# base/version.h with the project's one version, from project() in CMakeLists.txt, as the
# CMake build makes it.
DOS_VERSION := $(shell sed -n '/^project/s/.* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
DOS_VERSION_HEADER := $(DOS_BUILD)/generated/base/version.h

$(DOS_VERSION_HEADER): base/version.h.in CMakeLists.txt
	@mkdir -p $(dir $@)
	sed 's/@PROJECT_VERSION@/$(DOS_VERSION)/' base/version.h.in >$@

.PHONY: dos-all
dos-all: $(DOS_BUILD)/PROG9346.EXE $(DOS_BUILD)/P9346SIM.EXE $(DOS_BUILD)/LAYERCHK.EXE

$(DOS_BUILD)/PROG9346.EXE: $(call dos_objects,$(DOS_UTILITY)) dos/dos.ld
	$(DOS_CXX) $(DOS_LDFLAGS) -Wl,-Map,$@.map -o $@ $(call dos_objects,$(DOS_UTILITY))

$(DOS_BUILD)/P9346SIM.EXE: $(call dos_objects,$(DOS_SIM)) dos/dos.ld
	$(DOS_CXX) $(DOS_LDFLAGS) -Wl,-Map,$@.map -o $@ $(call dos_objects,$(DOS_SIM))

$(DOS_BUILD)/obj/%.o: % | $(DOS_VERSION_HEADER)
	@mkdir -p $(dir $@)
	$(DOS_CXX) $(DOS_CXXFLAGS) -c $< -o $@

-include $(shell find $(DOS_BUILD)/obj -name '*.d' 2>/dev/null)

# The check of this folder's own layer under DOS (tests/dos).
DOS_LAYER_CHECK := $(DOS_RUNTIME) dos/dos_platform.cpp hw/pci_bios.cpp tests/dos/layer_check.cpp

$(DOS_BUILD)/LAYERCHK.EXE: $(call dos_objects,$(DOS_LAYER_CHECK)) dos/dos.ld
	$(DOS_CXX) $(DOS_LDFLAGS) -Wl,-Map,$@.map -o $@ $(call dos_objects,$(DOS_LAYER_CHECK))
