# systemd-analyze verify on the scheduled-scan units, for one folder, with ExecStart naming
# SCAN_PROGRAM. Skipped (a line with "SKIPPED:") where systemd-analyze is missing or cannot
# start its manager (a container without systemd). Any word verify says about the units fails.
cmake_minimum_required(VERSION 3.25)
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(NOT SYSTEMD_ANALYZE)
  message("SKIPPED: systemd-analyze is not installed")
  return()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(TARNWICK_SCAN_PROGRAM ${SCAN_PROGRAM})
configure_file(${SOURCE_DIR}/resources/systemd/tarnwick-scan@.service.in
               ${WORK_DIR}/tarnwick-scan@.service @ONLY)
configure_file(${SOURCE_DIR}/resources/systemd/tarnwick-scan@.timer
               ${WORK_DIR}/tarnwick-scan@.timer COPYONLY)
# The instance as systemd-escape --path "/home/ann user" names it.
set(instance "home-ann\\x20user")
execute_process(COMMAND ${SYSTEMD_ANALYZE} verify --man=no
                        "${WORK_DIR}/tarnwick-scan@${instance}.service"
                        "${WORK_DIR}/tarnwick-scan@${instance}.timer"
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(said "${out}${err}")
if(said MATCHES "tarnwick-scan@")
  message(FATAL_ERROR "systemd-analyze verify finds fault with the units (${code}):\n${said}")
endif()
if(NOT code EQUAL 0)
  message("SKIPPED: systemd-analyze verify cannot run here (${code}): ${said}")
  return()
endif()
# The units say what the schedule promises.
file(READ ${WORK_DIR}/tarnwick-scan@.service service)
file(READ ${WORK_DIR}/tarnwick-scan@.timer timer)
foreach(line "Nice=19" "IOSchedulingClass=idle" "CPUSchedulingPolicy=idle"
             "ExecStart=${SCAN_PROGRAM} --keep \${TARNWICK_KEEP} -- %f")
  string(FIND "${service}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tarnwick-scan@.service lacks ${line}")
  endif()
endforeach()
foreach(line "OnCalendar=daily" "Persistent=true" "WantedBy=timers.target")
  string(FIND "${timer}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "tarnwick-scan@.timer lacks ${line}")
  endif()
endforeach()
message(STATUS "The units verify")
