# vp6enc writes streams and its own reconstruction; vp6dec must decode the
# streams to exactly that reconstruction. Run as: cmake -DENC= -DDEC= -DDIR= [-DRUN=] -P
# (RUN: what runs the tools when they are built for another system, e.g. wine).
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
  execute_process(COMMAND ${RUN} "${ENC}" ${args} "${stream}" --recon "${recon}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vp6enc ${shown} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND ${RUN} "${DEC}" "${stream}" "${decoded}" RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vp6dec on the stream of ${shown} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${recon}" "${decoded}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "vp6dec's pictures differ from vp6enc's reconstruction for ${shown}")
  endif()
  math(EXPR n "${n} + 1")
endforeach()

# YUV4MPEG2 input: a reconstruction written above, encoded again, decodes to
# the new reconstruction; an input whose size is not a multiple of 16 is
# padded to whole macroblocks (the decoder reports the coded size).
execute_process(COMMAND ${RUN} "${ENC}" "${DIR}/tools_rt_0_recon.y4m" "${DIR}/tools_rt_y4m.vp6" -q 55 --recon "${DIR}/tools_rt_y4m_recon.y4m"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "vp6enc on Y4M input failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${RUN} "${DEC}" "${DIR}/tools_rt_y4m.vp6" "${DIR}/tools_rt_y4m_decoded.y4m" RESULT_VARIABLE rc)
execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${DIR}/tools_rt_y4m_recon.y4m" "${DIR}/tools_rt_y4m_decoded.y4m" RESULT_VARIABLE same)
if(NOT rc EQUAL 0 OR NOT same EQUAL 0)
  message(FATAL_ERROR "the stream written from Y4M input does not decode to vp6enc's reconstruction")
endif()
execute_process(COMMAND ${RUN} "${ENC}" pattern:mixed --size 70x50 --frames 2 "${DIR}/tools_rt_odd.vp6" --recon "${DIR}/tools_rt_odd.y4m" RESULT_VARIABLE rc)
execute_process(COMMAND ${RUN} "${ENC}" "${DIR}/tools_rt_odd.y4m" "${DIR}/tools_rt_odd2.vp6" RESULT_VARIABLE rc2)
execute_process(COMMAND ${RUN} "${DEC}" "${DIR}/tools_rt_odd2.vp6" --md5 RESULT_VARIABLE rc3 OUTPUT_VARIABLE md5s)
if(NOT rc EQUAL 0 OR NOT rc2 EQUAL 0 OR NOT rc3 EQUAL 0 OR NOT md5s MATCHES "^0 key [0-9a-f]+\n1 inter [0-9a-f]+\n$")
  message(FATAL_ERROR "70x50 Y4M input: vp6enc ${rc}/${rc2}, vp6dec ${rc3}: ${md5s}")
endif()
