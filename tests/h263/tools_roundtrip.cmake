# h263enc writes streams (elementary and FLV) and its own reconstruction; h263dec must decode the
# streams to exactly that reconstruction. Run as: cmake -DENC= -DDEC= -DDIR= [-DRUN=] -P
# (RUN: what runs the tools when they are built for another system, e.g. wine).
set(option_sets
  "--size 176x144 --frames 8 -q 6 stream.h263"
  "--size 96x54 --frames 8 -q 3 --scene moving-object --key-interval 4 --disposable 2 stream.flv"
  "--size 33x17 --frames 6 -q 12 --version 0 --escape 3 --custom16 stream.h263"
  "--size 64x48 --frames 6 -q 9 --random-vectors --four-vectors 2 --dquant 3 --stuffing 5 stream.flv")
set(n 0)
foreach(options IN LISTS option_sets)
  string(REPLACE " " ";" args "${options}")
  list(POP_BACK args name)
  set(stream "${DIR}/h263_tools_rt_${n}_${name}")
  set(recon "${DIR}/h263_tools_rt_${n}_recon.y4m")
  set(decoded "${DIR}/h263_tools_rt_${n}_decoded.y4m")
  execute_process(COMMAND ${RUN} "${ENC}" ${args} --recon "${recon}" "${stream}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "h263enc ${options} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND ${RUN} "${DEC}" "${stream}" "${decoded}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "h263dec on the stream of ${options} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${recon}" "${decoded}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "h263dec's pictures differ from h263enc's reconstruction for ${options}")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
