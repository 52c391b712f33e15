// SPDX-License-Identifier: GPL-2.0-or-later
// What prog9346-sim says on standard error when a run found no card: the IDs and the
// slot that were searched, and why each device with the IDs on the simulated bus was
// not taken. The console's texts stay as they are.
#pragma once

#include <string>

#include "hw/platform.h"
#include "sim/sim_config.h"

// Whole lines, each beginning with "prog9346-sim: ".
std::string describeNoCard(const SimPciDevices& devices, const CardNotFound& search);
