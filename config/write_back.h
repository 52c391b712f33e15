// The advance of the station address and its write-back into the configuration file,
// so that the next card gets the next address.
#pragma once

#include "app/messages.h"
#include "config/eeprom_image.h"
#include "config/reader.h"

// Adds one to the 24-bit counter in station-address bytes 3-5 (byte 5 lowest, no carry
// into byte 2); then, unless ignore42Or57, turns a 42h into 43h and a 57h into 58h in
// bytes 3, 4 and 5.
void advanceNodeId(EepromImage& image, bool ignore42Or57);

// Reads the file again from its start and overwrites the six values of every
// well-formed NodeID line with the address advanced once more. Every line whose keyword
// begins with NodeID advances the address; only a line whose "=" is followed, on its
// own line, by six values of exactly two hexadecimal digits (after spaces or tabs, each
// followed by a character that is no letter or digit, or by the end of the file) is
// rewritten, and then only in those twelve digits. Any other such line stays byte for
// byte as it was. Returns MessageCode::none, or fileOperationError when the file cannot
// be rewound; the caller reports it and closes the file.
MessageCode writeBackNodeId(ConfigReader& reader, EepromImage& workingImage,
                            bool ignore42Or57);
