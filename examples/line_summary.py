#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The line's logs summed up by prog9346-report (installed with prog9346), under the old name."""
import os, sys; os.execvp("prog9346-report", ["prog9346-report", *sys.argv[1:]])  # noqa: E401
