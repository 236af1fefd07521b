#!/usr/bin/env python3
"""Peak memory of the image-quality tolerancing, engine 1, on the Cooke triplet sample:
`image_quality_tolerancing 0 0 0 29 1 1 50 D 0.01 0.7` (every code, the RMS form, all
wavelengths, field 0.7) at D = 257 and 511 pupil divisions, piped into the program on a copy of
data/len/cooke_triplet.len in a data folder of its own, without a display. Prints the maximum
resident set (the figure /usr/bin/time -v gives: the child's ru_maxrss) and the wall time of each
against its goal (100 MB at 257, 300 MB at 511), and its processor time (user and system), on
one thread and on four (VESK_THREADS). With a second program (argument 2, or the environment's
VK_BASELINE_APP), the same runs of that program beside them, the ratios of the times (ours over
the baseline's: below 1 is faster), and whether the two printed the same text."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/root/veskapp")
baseline = sys.argv[2] if len(sys.argv) > 2 else os.environ.get("VK_BASELINE_APP", "")
lens = os.path.join(here, "..", "data", "len", "cooke_triplet.len")
goals = {257: 100.0, 511: 300.0}


def run(app, divisions, folder, threads):
    """The text the run printed, its peak resident memory in MB, its wall seconds and its
    processor seconds."""
    env = dict(os.environ, DISPLAY="", VKDATA=os.path.join(folder, "data"),
               XDG_CONFIG_HOME=os.path.join(folder, "config"), XDG_RUNTIME_DIR=folder,
               VESK_THREADS=str(threads))
    copy = os.path.join(folder, "cooke_triplet.len")
    shutil.copyfile(lens, copy)
    script = f"image_quality_tolerancing 0 0 0 29 1 1 50 {divisions} 0.01 0.7\n"
    t0 = time.perf_counter()
    p = subprocess.Popen([app, copy], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env, cwd=folder)
    p.stdin.write(script.encode())
    p.stdin.close()
    text = p.stdout.read()
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    if status != 0:
        sys.exit(f"{app} ended with status {status}")
    cpu = usage.ru_utime + usage.ru_stime
    return text, usage.ru_maxrss / 1000.0, wall, cpu  # kilobytes to MB


def best_of(app, divisions, folder, threads, runs=3):
    """The run of least wall time of `runs` (the text and peak are the same in each)."""
    return min((run(app, divisions, folder, threads) for _ in range(runs)), key=lambda r: r[2])


with tempfile.TemporaryDirectory() as d:
    for divisions in (257, 511):
        for threads in (1, 4):
            text, peak, wall, cpu = best_of(program, divisions, d, threads)
            line = (f"iq_tolerancing_{divisions}_threads_{threads} peak_MB {peak:.1f}"
                    f" (goal {goals[divisions]:.0f}) wall_s {wall:.2f} cpu_s {cpu:.2f}")
            if baseline:
                base_text, base_peak, base_wall, base_cpu = best_of(os.path.abspath(baseline),
                                                                    divisions, d, threads)
                same = "same text" if text == base_text else "TEXT DIFFERS"
                line += (f"  baseline peak_MB {base_peak:.1f} wall_s {base_wall:.2f}"
                         f" cpu_s {base_cpu:.2f}  peak_over_baseline {peak / base_peak:.3f}"
                         f" wall_over_baseline {wall / base_wall:.3f}"
                         f" cpu_over_baseline {cpu / base_cpu:.3f}  {same}")
            print(line)
print("load average %.2f %.2f %.2f" % os.getloadavg())
