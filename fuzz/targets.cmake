# The fuzz targets, each with the libraries its subject lives in: built as libFuzzer programs by
# fuzz/ and replayed over their corpora by tests/faults/.
set(VELTO_FUZZ_TARGETS
  srec_loader     "velto_files"
  parameter_file  "velto_files"
  copy_file       "velto_files"
  blast_packets   "velto_bus"
  receive_packet  "velto_link"
  emu_parser      "velto_emu"
  state_document  "velto_emu"
  invoke          "velto_control")
