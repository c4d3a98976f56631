# vp6enc writes streams and its own reconstruction; vp6dec must decode the
# streams to exactly that reconstruction. Run as: cmake -DENC= -DDEC= -DDIR= -P
set(option_sets
  "scene:pan --size 176x144 --frames 12 -q 40"
  "scene:moving-object --size 160x96 --frames 12 -q 50 --huffman --loop-filter 2 --mode-updates both --mode-variety"
  "scene:zoom --size 128x64 --frames 10 -q 20 --profile 0 --stream-version 6 --reorder adaptive"
  "scene:scene-cut --size 96x64 --frames 25 -q 45 --filter-mode 1 --golden-interval 4 --key-interval 12"
  "scene:pan --size 96x64 --frames 12 -q 30 --random-syntax --seed 5 --out-of-limits-every 3"
  "pattern:text --size 64x48 --frames 3 -q 60 --no-separate --stream-version 7")
set(n 0)
foreach(options IN LISTS option_sets)
  set(shown "${options}")
  string(REPLACE " " ";" args "${options}")
  set(stream "${DIR}/tools_rt_${n}.vp6")
  set(recon "${DIR}/tools_rt_${n}_recon.y4m")
  set(decoded "${DIR}/tools_rt_${n}_decoded.y4m")
  execute_process(COMMAND "${ENC}" ${args} "${stream}" --recon "${recon}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vp6enc ${shown} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND "${DEC}" "${stream}" "${decoded}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vp6dec on the stream of ${shown} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${recon}" "${decoded}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vp6dec's pictures differ from vp6enc's reconstruction for ${shown}")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
