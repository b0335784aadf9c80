# Sourced by the scripts that build before they show something.
# build_progress: reads a build's output ("[ 42%] Building ...") on standard input and shows its
# progress figures. On a terminal that is one line, each new figure overwriting the last, and
# cleared at the end; elsewhere (a log, CI), where a carriage return would leave the figures run
# together, each new figure is a line of its own.
build_progress() {
  local line figure shown="" terminal=no
  [ -t 1 ] && terminal=yes
  while IFS= read -r line; do
    case $line in
      "["*"%]"*)
        figure=${line:0:6}
        [ "$figure" = "$shown" ] && continue
        shown=$figure
        if [ $terminal = yes ]; then printf '\r%s' "$figure"; else printf '%s\n' "$figure"; fi
        ;;
    esac
  done
  if [ $terminal = yes ] && [ -n "$shown" ]; then printf '\r%6s\r' ''; fi
  return 0
}
