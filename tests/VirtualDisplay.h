// A virtual X display of a test's own, for the tests that need a windowing system: the program
// tests and the desktop tests that run themselves again on X11.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// sh text run as: sh -c kOnVirtualDisplay display <folder> <command...>. The command runs with DISPLAY
// naming a virtual X display of its own (1280x1024, 24 bits), ended after it; the answer is the
// command's exit status, or 125 when no display could be reached. The server picks a free display
// number itself and names it once it takes connections: a number chosen beforehand from the lock
// files in /tmp (as xvfb-run -a does) can be taken by another run, of this or another build, before
// the server starts. Servers picking at the same moment can still meet on one number, so their
// starts take turns (a lock on a file in /tmp, held only until the number is named), and the display
// must answer a client before the command runs; the server does not reset when that client leaves
// (a program connecting during a reset is refused). The server's log goes to standard error when
// the command fails.
constexpr const char* kOnVirtualDisplay = R"sh(
folder=$1
shift
rm -f "$folder/display-number"
mkfifo "$folder/display-number" || exit 125
exec 9>>/tmp/vantorelle-tests-display.lock
flock 9
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$folder/display-number" 2>"$folder/xvfb.log" 9>&- &
server=$!
read -r number <"$folder/display-number"
flock -u 9
exec 9>&-
rm -f "$folder/display-number"
answers() { ! command -v xdotool >/dev/null || DISPLAY=:$number xdotool getdisplaygeometry >/dev/null 2>&1; }
tries=0
while [ -n "$number" ] && ! answers; do
  tries=$((tries + 1))
  [ $tries -le 300 ] || number=
  sleep 0.1
done
if [ -z "$number" ]; then
  echo "no virtual display could be reached" >&2
  cat "$folder/xvfb.log" >&2
  kill -TERM $server 2>/dev/null
  wait $server
  exit 125
fi
DISPLAY=:$number "$@"
status=$?
[ $status -eq 0 ] || cat "$folder/xvfb.log" >&2
kill -TERM $server
wait $server
exit $status
)sh";

// The arguments of sh running the command under a virtual display of its own (kOnVirtualDisplay),
// its fifo and log in folder.
inline std::vector<std::string> OnVirtualDisplay(const std::filesystem::path& folder, std::vector<std::string> command)
{
    std::vector<std::string> args = {"sh", "-c", kOnVirtualDisplay, "display", folder.string()};
    args.insert(args.end(), command.begin(), command.end());
    return args;
}
