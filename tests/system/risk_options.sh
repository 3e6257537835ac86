# Sourced by the scripts of the clock's CI scenarios: the emulator options
# that end a run at any board risk but those in board_risks.allow beside this
# file. After sourcing, "${board_risk_options[@]}" goes on the command line.
_allow=$(grep -v '^[[:space:]]*\(#\|$\)' "$(dirname "${BASH_SOURCE[0]}")/board_risks.allow" | paste -sd, -)
board_risk_options=(--board-risks=fail "--board-risks-allow=$_allow")
unset _allow
