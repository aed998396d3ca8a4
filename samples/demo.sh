#!/usr/bin/env bash
# ./dev demo: the host opens a copy of the sample project, selects an instance of 柱帽1 and runs
# "cvEditFamilyCrossProcess"; the add-in starts the family editor and waits for its port, the
# editor (scripted) changes the family and sends it back, the overwrite question is answered, and
# the family is loaded in one transaction. Then, on the same copy, "cvEnterInplaceCreateMode"
# makes a new in-place family: the dialog's answers and the insertion point come from the script,
# the family editor makes the family in place, and the finish creates the instance. Prints what
# the host saw, then the editor's side, for each part.
set -euo pipefail
BIN=${1:?usage: demo.sh <bin folder>}
SAMPLES=$(cd "$(dirname "$0")" && pwd)
WORK=$(dirname "$BIN")/demo
rm -rf "$WORK"
mkdir -p "$WORK"
chmod 700 "$WORK"
cp -r "$SAMPLES/sample-project.cvproj" "$SAMPLES/second-project.cvproj" "$SAMPLES/families" "$WORK/"

export CORVID_RUNTIME_DIR="$WORK/runtime"
# The demo has a runtime folder of its own; a family editor of another one (a test running beside
# it, say) cannot take its work, so the probe looks only at editors of this folder.
export CORVID_TASKLIST_SAME_RUNTIME=1
export QT_QPA_PLATFORM=offscreen
# Qt's own notes about the missing session folder and the offscreen screen are not the demo's.
export XDG_RUNTIME_DIR="$WORK/xdg"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# The family editor's side of a run, in plain words, from its event file.
field() { sed -n "s/.*\"$1\":\(\"[^\"]*\"\|\[[^]]*\]\|true\|false\|-\?[0-9]*\).*/\1/p" <<<"$2" | tr -d '"'; }
print_editor_events() {
  while IFS= read -r line; do
    event=$(field event "$line")
    case "$event" in
      recv) content=$(field class "$line")
            echo "received function=$(field functionType "$line") operation=$(field operation "$line") ($(field name "$line")) content=${content:-none}" ;;
      send) echo "sent     function=$(field functionType "$line") operation=$(field operation "$line") ($(field name "$line")) to port=$(field port "$line")" ;;
      ready) echo "ready    port=$(field port "$line")" ;;
      opened) echo "opened   family=$(field family "$line") from $(field path "$line")" ;;
      inplace-started) echo "in place family=$(field family "$line") creating=$(field creating "$line") category=$(field category "$line") insertion point=$(field insertionPoint "$line")" ;;
      parameter-set) echo "changed  $(field parameter "$line") = $(field value "$line")" ;;
      saved) echo "saved    family=$(field family "$line") to $(field path "$line")" ;;
      inplace-finished) echo "finished family=$(field family "$line")" ;;
      exit) echo "exit     code=$(field code "$line")" ;;
    esac
  done < "$1"
}

# One part of the demo on the copy of the project: corvid runs its script with a family editor
# that follows its own, then the editor's side from its event file.
run_part() { # <host title> <corvid script> <editor script> <event file> <editor title>
  export CORVID_EDITOR_SCRIPT="$SAMPLES/demo/$3"
  export CORVID_EDITOR_EVENTS="$WORK/$4"
  echo "== host (corvid)$1 =="
  "$BIN/corvid" --headless --script "$SAMPLES/demo/$2" "$WORK/sample-project.cvproj" 2>&1 \
    | grep -v -e 'This plugin does not support' || status=$?
  echo
  echo "== family editor (AppComponentEditor.exe)$5, from its event file =="
  print_editor_events "$CORVID_EDITOR_EVENTS"
}

status=0
run_part "" edit-family.corvid editor.script editor-events.jsonl ""

# A new in-place family on the same (unchanged) copy of the project, with a family editor of its
# own that follows its own script.
echo
run_part ": a new in-place family at a picked point" create-inplace.corvid create-editor.script \
  editor-create-events.jsonl ", in place"

# The in-place edit of an existing in-place family, again on a copy of the project.
echo
run_part ": an in-place family edited in the project" edit-inplace.corvid edit-inplace-editor.script \
  editor-inplace-events.jsonl ", editing in place"
exit $status
