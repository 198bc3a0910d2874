# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT
#
# Configure's table on this machine, as root: board/Configure under Debian's
# dash, in a scratch root with stand-ins for the WAN port's commands, in
# seconds (the board row `configure` runs the rows that need busybox or the
# board's kernel on the emulated board).
nb_stage(configure.dash configure "${NB_PYTHON}" "${NB_STAGES_SRC}/configure.py" dash "${NB_STAGE_DIR}")
set_tests_properties(configure.dash PROPERTIES TIMEOUT 180)
