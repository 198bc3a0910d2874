# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT
#
# The committed layout of the C++, the Python and the shell, clean shell and
# Python, and every file's licence.
foreach(tool clang-format black shfmt shellcheck python reuse)
  nb_stage(lint.${tool} lint "${NB_PYTHON}" "${NB_STAGES_SRC}/lint.py" ${tool} "${PROJECT_SOURCE_DIR}")
  set_tests_properties(lint.${tool} PROPERTIES TIMEOUT 300)
endforeach()
