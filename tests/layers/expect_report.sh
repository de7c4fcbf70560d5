#!/usr/bin/env bash
# Runs the include check on a fixture tree and passes when the check fails
# with exactly the lines of the tree's expected_report, in any order.
#   expect_report.sh CHECK TREE
set -u
check=${1:?usage: expect_report.sh CHECK TREE}
tree=${2:?usage: expect_report.sh CHECK TREE}
report=$(bash "$check" "$tree")
status=$?
if [ "$status" -ne 1 ]; then
  echo "the check ended with $status, not 1"
  exit 1
fi
diff <(sort "$tree/expected_report") <(sort <<<"$report") || { echo "(< expected, > reported)"; exit 1; }
