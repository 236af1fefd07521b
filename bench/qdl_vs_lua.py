#!/usr/bin/env python3
"""The command language's loops against the same loops in Lua 5.4, side by side in one run.

Each loop runs N times (default 5,000,000, so that the kernel's accounting of processor time in
clock ticks stays small beside the loop; the environment's LOOPS changes it) as a typed line
piped into `veskapp` (the console front end, in a data folder of its own, without a display) and
as a script of `lua5.4`. A time is the processor time (user and system) of the whole process,
the least of RUNS runs (default 3). The start-up of each program is measured the same way, with
the same script whose loop runs no time (N = 0), and subtracted: the `net` columns and the ratio
are loop times; the raw times stand beside them.

Loops (QDL on the program's built-in variables x, y, i and the array xa; Lua with locals, and
with globals where the name says so):
  scalars   x = 0; for (i = 0; i < N; i++) { y = i * 0.5; x += i % 7 }
  array     x = 0; for (i = 0; i < N; i++) { xa[i % 100] = i * 0.5; x += i % 7 }
  call      x = 0; for (i = 0; i < N; i++) { y = sqrt(i); x += i % 7 }
The printed x (and the last y or array element) of both programs must agree, or the run fails.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/root/veskapp")
loops = int(os.environ.get("LOOPS", "5000000"))
runs = int(os.environ.get("RUNS", "3"))
lua = shutil.which("lua5.4")

QDL = {
    "scalars": ("x = 0; for (i = 0; i < {n}; i++) {{ y = i * 0.5; x += i % 7 }}\nx\ny\n"),
    "array": ("x = 0; for (i = 0; i < {n}; i++) {{ xa[i % 100] = i * 0.5; x += i % 7 }}\n"
              "x\nxa[({n} + 99) % 100]\n"),
    "call": "x = 0; for (i = 0; i < {n}; i++) {{ y = sqrt(i); x += i % 7 }}\nx\ny\n",
}
LUA = {
    "scalars": ("local x, y = 0, 0\nfor i = 0, {n} - 1 do y = i * 0.5; x = x + i % 7 end\n"
                "print(x, y)\n"),
    "scalars globals": ("x, y = 0, 0\nfor i = 0, {n} - 1 do y = i * 0.5; x = x + i % 7 end\n"
                        "print(x, y)\n"),
    "array": ("local x, a = 0, {{}}\nfor i = 0, {n} - 1 do a[i % 100] = i * 0.5; x = x + i % 7 end\n"
              "print(x, a[({n} + 99) % 100])\n"),
    "array globals": ("x, a = 0, {{}}\nfor i = 0, {n} - 1 do a[i % 100] = i * 0.5; x = x + i % 7 end\n"
                      "print(x, a[({n} + 99) % 100])\n"),
    "call": ("local x, y, sqrt = 0, 0, math.sqrt\n"
             "for i = 0, {n} - 1 do y = sqrt(i); x = x + i % 7 end\nprint(x, y)\n"),
    "call globals": ("x, y = 0, 0\nfor i = 0, {n} - 1 do y = math.sqrt(i); x = x + i % 7 end\n"
                     "print(x, y)\n"),
}


def cpu_of(argv, stdin_text, env, cwd):
    """Least processor time of RUNS runs and the output of the last one."""
    best, out = None, ""
    for _ in range(runs):
        p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env, cwd=cwd, text=True)
        # the whole script is written before the program reads it: the pipe holds it
        p.stdin.write(stdin_text)
        p.stdin.close()
        out = p.stdout.read()
        _, status, usage = os.wait4(p.pid, 0)
        if status != 0:
            sys.exit(f"{argv[0]} ended with status {status}:\n{out}")
        t = usage.ru_utime + usage.ru_stime
        best = t if best is None else min(best, t)
    return best, out


def numbers(text):
    return [float(v) for v in re.findall(r"[-+]?\d+(?:\.\d*)?(?:[eE][-+]?\d+)?", text)]


def main():
    if not lua:
        print("qdl_vs_lua: lua5.4 is not installed (cmake/install-packages installs it); skipped")
        return
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ, DISPLAY="", VKDATA=os.path.join(d, "data"),
                   XDG_CONFIG_HOME=os.path.join(d, "config"), XDG_RUNTIME_DIR=d)
        lua_script = os.path.join(d, "loop.lua")

        def qdl_time(name, n):
            return cpu_of([program], QDL[name].format(n=n), env, d)

        def lua_time(name, n):
            with open(lua_script, "w") as f:
                f.write(LUA[name].format(n=n))
            return cpu_of([lua, lua_script], "", env, d)

        print(f"loops of {loops} iterations; processor time, least of {runs} runs; start-up "
              "(the same script with 0 iterations) subtracted")
        print(f"{'loop':<16} {'QDL raw':>8} {'net':>8}   {'Lua':<16} {'raw':>8} {'net':>8}"
              f"   {'QDL/Lua':>7}")
        worst = 0.0
        for name in QDL:
            q_raw, q_out = qdl_time(name, loops)
            q_start, _ = qdl_time(name, 0)
            q_net = max(q_raw - q_start, 0.0)
            for lname in (name, name + " globals"):
                l_raw, l_out = lua_time(lname, loops)
                l_start, _ = lua_time(lname, 0)
                l_net = max(l_raw - l_start, 1e-6)
                qv, lv = numbers(q_out)[-2:], numbers(l_out)[-2:]
                if len(qv) != 2 or any(abs(a - b) > 1e-5 * max(1.0, abs(b)) for a, b in zip(qv, lv)):
                    sys.exit(f"{name}: QDL printed {q_out!r}, Lua printed {l_out!r}")
                ratio = q_net / l_net
                if lname == name:
                    worst = max(worst, ratio)
                print(f"{name:<16} {q_raw:8.3f} {q_net:8.3f}   {lname:<16} {l_raw:8.3f} "
                      f"{l_net:8.3f}   {ratio:7.2f}")
        print(f"qdl_vs_lua_worst_ratio_to_lua_locals {worst:.2f} (target 1.0)")
        print("load average %.2f %.2f %.2f" % os.getloadavg())


main()
