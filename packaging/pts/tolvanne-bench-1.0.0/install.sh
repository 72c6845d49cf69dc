#!/bin/sh
# Writes the run script around tolvanne-batch. The benchmark comes from an installed
# tree: TOLVANNE_PREFIX when set (for example a `cmake --install` prefix or an unpacked
# package's usr/), otherwise the tolvanne-bench package (tolvanne-batch on the PATH).
if [ -n "$TOLVANNE_PREFIX" ]; then
  batch="$TOLVANNE_PREFIX/bin/tolvanne-batch"
else
  batch=$(command -v tolvanne-batch)
fi
if [ -z "$batch" ] || [ ! -x "$batch" ]; then
  echo "tolvanne-batch not found: install the tolvanne-bench package, or set TOLVANNE_PREFIX to an installed tree"
  echo 1 > ~/install-exit-status
  exit 1
fi
"$batch" --help > /dev/null || { echo 1 > ~/install-exit-status; exit 1; }

# The arguments are the profile's options. The program itself always exits with 1, so
# the harness runs the batch runner, whose exit status is 0 for a measured run.
cat > ~/tolvanne-bench <<SCRIPT
#!/bin/sh
"$batch" "\$@" > "\$LOG_FILE" 2>&1
echo \$? > ~/test-exit-status
SCRIPT
chmod +x ~/tolvanne-bench
