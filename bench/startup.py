#!/usr/bin/env python3
"""Start-up of the program on the console: `veskapp </dev/null` started and ended RUNS times
(default 20) in a data folder of its own, without a display; prints the median and the least
wall time, the median processor time (user and system) and the peak resident memory of the runs
(the targets 0.06 s and 50 MiB beside them) and the machine's load, which the wall time follows
on a shared machine."""
import os
import resource
import subprocess
import sys
import tempfile
import time

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/root/veskapp")
runs = int(os.environ.get("RUNS", "20"))
walls, cpus, peaks = [], [], []
with tempfile.TemporaryDirectory() as d:
    env = dict(os.environ, DISPLAY="", VKDATA=os.path.join(d, "data"),
               XDG_CONFIG_HOME=os.path.join(d, "config"), XDG_RUNTIME_DIR=d)
    for _ in range(runs):
        t0 = time.perf_counter()
        pid = subprocess.Popen([program], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               env=env, cwd=d).pid
        _, status, usage = os.wait4(pid, 0)
        walls.append(time.perf_counter() - t0)
        cpus.append(usage.ru_utime + usage.ru_stime)
        peaks.append(usage.ru_maxrss / 1024.0)  # kilobytes to MiB
        if status != 0:
            sys.exit(f"{program} ended with status {status}")
walls.sort()
cpus.sort()
print(f"startup_wall_s median {walls[len(walls) // 2]:.4f} least {walls[0]:.4f} (target 0.06)")
print(f"startup_cpu_s median {cpus[len(cpus) // 2]:.4f} least {cpus[0]:.4f}")
print(f"startup_peak_rss_MiB {max(peaks):.1f} (target 50)")
print("load average %.2f %.2f %.2f" % os.getloadavg())
