# SPDX-FileCopyrightText: 2026 northbeam maintainers
# SPDX-License-Identifier: MIT

# The program behind each web server an integrator uses: every check of
# web.py's table through each server is a test of its own
# (web.SERVER.CHECK), which lays a fresh stand-in root and starts and stops
# its server itself. They share the stand-in root the program reads, so
# they take turns (RESOURCE_LOCK web-root). Then the Chromium session
# against busybox httpd, and the load.
# As root the servers run as www-data, which must reach the stand-in root
# and the document root: below a folder that others may not pass (a clone
# in /root), the stage lays them in a folder of its own under /tmp instead.
set(nb_served "${NB_STAGE_DIR}")
execute_process(COMMAND "${NB_PYTHON}" "${NB_PYLIB}/nbtest.py" reachable "${NB_STAGE_DIR}"
  RESULT_VARIABLE nb_reachable)
if(NOT nb_reachable EQUAL 0)
  string(MD5 nb_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${nb_hash}" 0 12 nb_hash)
  set(nb_served "/tmp/northbeam-stages-${nb_hash}")
endif()
set(NB_WEB_DIR "${nb_served}/web")
set(NB_LOAD_DIR "${nb_served}/load")
northbeam_add(northbeam_web "${NB_WEB_DIR}/root" "")
set(nb_web "${NB_PYTHON}" "${NB_STAGES_SRC}/web.py" "${NB_WEB_DIR}" $<TARGET_FILE:northbeam_web>)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NB_STAGES_SRC}/web.py")
execute_process(COMMAND "${NB_PYTHON}" "${NB_STAGES_SRC}/web.py" list OUTPUT_VARIABLE nb_web_tests
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
foreach(test ${nb_web_tests})
  nb_stage(web.${test} web ${nb_web} ${test})
  set_tests_properties(web.${test} PROPERTIES RESOURCE_LOCK web-root TIMEOUT 60)
endforeach()
nb_stage(browser.session browser ${nb_web} browser)
set_tests_properties(browser.session PROPERTIES RESOURCE_LOCK web-root TIMEOUT 300)

# The load: its own stand-in root, whose commands print their PIDs, and its
# own busybox httpd.
northbeam_add(northbeam_load "${NB_LOAD_DIR}/root" "")
set(NB_LOAD_SECONDS 15 CACHE STRING "Seconds the load runs")
nb_stage(load.busybox load "${NB_PYTHON}" "${NB_STAGES_SRC}/load.py" "${NB_LOAD_DIR}"
  $<TARGET_FILE:northbeam_load> ${NB_LOAD_SECONDS})
set_tests_properties(load.busybox PROPERTIES TIMEOUT 180)

# The sudoers rule of docs/configure.md, by which the web server's user
# applies a save as root.
nb_stage(web.sudoers web /usr/sbin/visudo -cf "${PROJECT_SOURCE_DIR}/examples/sudoers")
set_tests_properties(web.sudoers PROPERTIES TIMEOUT 10)

# The interface at a LAN address, each test in a network namespace of its
# own with TEST-NET addresses (as root; lan.py says why): the redirect back
# through another site in Chromium, and each login the docs give for
# busybox httpd and nginx, from a LAN client.
set(nb_lan "${NB_PYTHON}" "${NB_STAGES_SRC}/lan.py" "${NB_WEB_DIR}" $<TARGET_FILE:northbeam_web>)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${NB_STAGES_SRC}/lan.py")
nb_stage(browser.lan-redirect browser ${nb_lan} redirect)
set_tests_properties(browser.lan-redirect PROPERTIES RESOURCE_LOCK web-root TIMEOUT 180
  SKIP_RETURN_CODE 77)
foreach(server busybox nginx)
  nb_stage(web.login.${server} web ${nb_lan} login ${server})
  set_tests_properties(web.login.${server} PROPERTIES RESOURCE_LOCK web-root TIMEOUT 60
    SKIP_RETURN_CODE 77)
endforeach()
