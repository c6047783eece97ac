#!/usr/bin/env bash
# Fails when C++ code writes a result code (33000, 33002, 34003, ...) as a
# bare number instead of its name in include/host/ResultCode.h. Comments and
# string literals are not checked: traces and expected trace texts hold the
# numbers as the system writes them.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck disable=SC2016 # the perl program's $ are perl's
found=$(git ls-files -z '*.cpp' '*.h' ':!include/host/ResultCode.h' | xargs -0 perl -ne '
  my $code = $_;
  $code =~ s{"(?:\\.|[^"\\])*"}{""}g;  # string literals
  $code =~ s{//.*}{};                   # comments
  print "$ARGV:$.: $_" if $code =~ /(?<![\w.])3[34]\d{3}(?![\w.])/;
  close ARGV if eof;')
if [ -n "$found" ]; then
  echo "result codes written as numbers; use the names of include/host/ResultCode.h:" >&2
  echo "$found" >&2
  exit 1
fi
