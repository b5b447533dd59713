#!/usr/bin/env python3
"""The include graph of src/ against the layer order.

platform <- foundation <- packages, comm <- core <- forms <- commui <- updater, lookup
(catalogtool counts with the programs). Lists every #include "folder/..." that points to a
higher layer or sideways to another folder of the same layer, the circles between folders,
and the circles between units (a header and its source count as one unit).

    scripts/include-graph.py [SRC]
"""
import os, re, sys
from collections import defaultdict

root = sys.argv[1] if len(sys.argv) > 1 else "src"
LEVEL = {"platform": 0, "foundation": 1, "packages": 2, "comm": 2, "core": 3, "forms": 4}
# The communication settings dialog, between forms and the programs.
UI_FOLDERS = ("commui",)
TOP = ("updater", "lookup", "catalogtool")

def folder_of(rel):  # rel path under src, without file name
    d = os.path.dirname(rel)
    for f in UI_FOLDERS:
        if d == f or d.startswith(f + "/"):
            return f
    first = d.split("/")[0]
    return first

def level(folder):
    if folder in UI_FOLDERS:
        return 5
    if folder in TOP:
        return 6
    return LEVEL[folder]

inc = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
unit_edges = defaultdict(set)
folder_edges = defaultdict(set)
upward, sideways = [], []
files = []
for dp, _, fs in os.walk(root):
    for f in fs:
        if f.endswith((".h", ".cpp")):
            files.append(os.path.relpath(os.path.join(dp, f), root))
for rel in sorted(files):
    src_folder = folder_of(rel)
    src_unit = os.path.splitext(rel)[0]
    for line in open(os.path.join(root, rel), encoding="utf-8", errors="replace"):
        m = inc.match(line)
        if not m or "/" not in m.group(1):
            continue
        target = m.group(1)
        if not os.path.exists(os.path.join(root, target)):
            continue
        dst_folder = folder_of(target)
        unit_edges[src_unit].add(os.path.splitext(target)[0])
        if dst_folder != src_folder:
            folder_edges[src_folder].add(dst_folder)
            ls, ld = level(src_folder), level(dst_folder)
            if ld > ls:
                upward.append((rel, target))
            elif ld == ls:
                sideways.append((rel, target))
unit_edges = {k: {t for t in v if t != k} for k, v in unit_edges.items()}

def sccs(graph):
    index, low, stack, on, out, i = {}, {}, [], set(), [], [0]
    nodes = set(graph) | {t for v in graph.values() for t in v}
    sys.setrecursionlimit(10000)
    def visit(v):
        index[v] = low[v] = i[0]; i[0] += 1; stack.append(v); on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w); low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop(); on.discard(w); comp.append(w)
                if w == v: break
            if len(comp) > 1: out.append(sorted(comp))
    for n in sorted(nodes):
        if n not in index: visit(n)
    return out

print(f"upward edges (file includes a header of a higher layer): {len(upward)}")
for a, b in upward: print(f"  {a} -> {b}")
print(f"sideways edges (between folders of the same layer): {len(sideways)}")
for a, b in sideways: print(f"  {a} -> {b}")
fc = sccs({k: set(v) for k, v in folder_edges.items()})
print(f"folder circles: {len(fc)}")
for c in fc: print("  " + " <-> ".join(c))
uc = sccs(unit_edges)
print(f"unit circles (units = header + source of one name): {len(uc)}")
for c in uc: print("  " + " <-> ".join(c))
