#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The line's logs summed up by prog9346-report (installed with prog9346), under the old name."""
import os
import sys

try:
    os.execvp("prog9346-report", ["prog9346-report", *sys.argv[1:]])
except OSError as error:
    # The status of a program that cannot be found or run, as the shells give it.
    print(f"{sys.argv[0]}: cannot run prog9346-report ({error.strerror}): install prog9346, "
          "or put the folder that holds prog9346-report on PATH", file=sys.stderr)
    sys.exit(127 if isinstance(error, FileNotFoundError) else 126)
