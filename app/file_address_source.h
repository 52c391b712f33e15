// SPDX-License-Identifier: GPL-2.0-or-later
// The address sources of every platform: 6B51.cfg's NodeID, reserved by advancing it
// under the file's lock, and the run's own address (--nodeid, --keep-nodeid), which
// takes nothing from anywhere.
#pragma once

#include "app/address_source.h"

// The file's NodeID: the next address written into 6B51.cfg and put on disk before the
// card gets this one; given back where no EEPROM instruction was sent; kept with the
// card otherwise.
class FileAddressSource final : public AddressSource {
 public:
  NodeIdSource origin() const override { return NodeIdSource::file; }
  int take(RunState& state, MessageCode& code) override;
  void unused(RunState& state) override;
  void cardVerified(RunState& state) override;
  void cardFailed(RunState& state) override;
};

// An address of the command line or of the card, already in the working image: nothing
// is taken, so nothing goes back or is retired.
class OwnAddressSource final : public AddressSource {
 public:
  explicit OwnAddressSource(NodeIdSource source) : source_(source) {}
  NodeIdSource origin() const override { return source_; }
  int take(RunState& state, MessageCode& code) override;
  void unused(RunState&) override {}
  void cardFailed(RunState&) override {}

 private:
  NodeIdSource source_;
};
