// The program under a virtual X display of its own, driven by xdotool's commands once it is ready
// for them; the window's picture is taken with ImageMagick's import once they are over.
#pragma once
#include "SpawnProgram.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

// $1 program, $2 picture, $3 score, $4 the untouched window's picture (made by the first run), the
// rest xdotool's commands with "WIN" for the window and "PID" for the program's process. Each wait
// is for a condition, bounded by a limit far beyond a loaded machine's need (a failure then says
// which wait ran out): the window is mapped; it shows the untouched window (or, for the first run,
// has settled: see settle); the commands run, and the X server has handled them; once the window no
// longer shows the untouched window, it settles again, and that picture is the answer; the program
// is ended by SIGTERM. Exit status 3: no window; 5: the window never settled; 6: the program ended
// by itself.
constexpr const char* kDriver = R"sh(
program=$1 picture=$2 score=$3 untouched=$4
shift 4
# The program's messages go to standard error as it ends (see ended).
start() { "$program" "$score" 2>"$picture.err" & pid=$!; }
ended() { cat "$picture.err" >&2; }
trap ended EXIT
start
starts=1
ms() { echo $(( $(date +%s%N) / 1000000 )); }
limit() { deadline=$(( $(ms) + $1 * 1000 )); }
within() { [ "$(ms)" -le $deadline ]; }
running() { kill -0 $pid 2>/dev/null || { wait $pid; echo "the program ended with status $?" >&2; exit 6; }; }
shot() { import -window "$w" "ppm:$1"; }
tick=$(getconf CLK_TCK 2>/dev/null) && [ "$tick" -gt 0 ] 2>/dev/null || tick=100
# Whether the program has been at rest since the last look (the first look only records): it has
# used next to no processor time (under 20 ms: its timers' ticks take far less, a drawing, a bar's
# reading or a layout more), and no thread of it was running or waiting for a processor at both
# looks. A program held off the processor by a loaded machine shows the work it has left as a thread
# waiting to run, where a pause in the window's pictures tells nothing: the program's start-up or
# the reading of a bar just written can take longer than any such pause.
cpu= runners=
at_rest() {
  was=$cpu before=$runners cpu= runners=
  read -r stat <"/proc/$pid/stat" 2>/dev/null || return 1
  set -- ${stat##*) }
  cpu=$(( ${12} + ${13} ))
  for task in /proc/$pid/task/*; do
    read -r stat <"$task/stat" 2>/dev/null || continue
    set -- ${stat##*) }
    case $1 in S|Z) ;; *) runners="$runners ${task##*/} " ;; esac
  done
  [ -n "$was" ] && [ $(( (cpu - was) * 1000 / tick )) -lt 20 ] || return 1
  for task in $runners; do
    case $before in *" $task "*) return 1 ;; esac
  done
}
# Pictures of the window every 0.2 s or so until one is the reference ($1) with the program at rest
# or, without one, the window has shown the same for a second and three looks or more, the program
# at rest at each (a timer it has set, for a hold or a pen's release, runs within the second).
settle() {
  reference=$1
  limit 90
  shot "$picture.last" || return 1
  at_rest
  quiet=$(ms) looks=0
  while :; do
    running
    within || { echo "the window did not settle" >&2; return 1; }
    sleep 0.2
    shot "$picture" || return 1
    if [ -n "$reference" ]; then
      cmp -s "$picture" "$reference" && at_rest && return 0
    elif at_rest && cmp -s "$picture" "$picture.last"; then
      looks=$((looks + 1))
      [ $looks -ge 3 ] && [ $(( $(ms) - quiet )) -ge 1000 ] && return 0
    else
      mv "$picture" "$picture.last"
      quiet=$(ms) looks=0
    fi
  done
}
limit 90
until w=$(xdotool search --onlyvisible --class vantorelle 2>/dev/null | head -n 1) && [ -n "$w" ]; do
  # On a loaded machine the program has now and then been refused by a display that had just
  # answered xdotool (the cause is not known): it is started again, twice at most, and says so.
  if ! kill -0 $pid 2>/dev/null && [ $starts -lt 3 ] && grep -q "could not connect to display" "$picture.err"; then
    wait $pid
    ended
    echo "the program could not connect to the display: started again" >&2
    start
    starts=$((starts + 1))
  fi
  running
  within || { echo "no window" >&2; kill -TERM $pid; wait $pid; exit 3; }
  sleep 0.02
done
if [ -f "$untouched" ]; then settle "$untouched"; else settle; fi || { kill -TERM $pid; wait $pid; exit 5; }
[ -f "$untouched" ] || cp "$picture" "$untouched"
count=$#
for a do
  [ "$a" = WIN ] && a=$w
  [ "$a" = PID ] && a=$pid
  set -- "$@" "$a"
done
shift $count
if [ $# -gt 0 ]; then
  # The pointer's place asked for last: the server answers once it has handled every command
  # before, so their events are on their way to the program.
  xdotool "$@" getmouselocation >/dev/null
  # A program slowed down may not have shown the gesture's effect yet (a gesture that has none
  # is left to the test to tell).
  limit 90
  while shot "$picture" && cmp -s "$picture" "$untouched" && within; do
    running
    sleep 0.2
  done
fi
settle || status=5
running
kill -TERM $pid
wait $pid
exit ${status:-$?}
)sh";

// Runs the program on score under kDriver with its own settings and library in home, the commands
// xdotool's; the window's picture is left in picture (PPM: ImageMagick writes no dates into it, so
// equal windows give equal files). untouched holds the untouched window's picture: taken by this
// run when empty, else waited for before the commands. Answers the driver's exit status (-1 when
// it did not end by itself).
inline int DriveProgram(const std::filesystem::path& home, const std::filesystem::path& picture,
                        const std::filesystem::path& score, const std::vector<std::string>& commands,
                        std::string* untouched)
{
    const std::filesystem::path untouchedPicture = home / "untouched.ppm";
    std::filesystem::remove(untouchedPicture);
    if (!untouched->empty())
        std::ofstream(untouchedPicture, std::ios::binary) << *untouched;
    std::vector<std::string> args = {"sh", "-c", kDriver, "driver", VT_PROGRAM, picture.string(), score.string(),
                                     untouchedPicture.string()};
    args.insert(args.end(), commands.begin(), commands.end());
    pid_t pid = 0;
    int status = 0;
    if (SpawnProgram(&pid, "sh", OnVirtualDisplay(home, args), VirtualDisplayEnvironment(home), true) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    if (WEXITSTATUS(status) == 0 && untouched->empty()) {
        std::ifstream in(untouchedPicture, std::ios::binary);
        untouched->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return WEXITSTATUS(status);
}
