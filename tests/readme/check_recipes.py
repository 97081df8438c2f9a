#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's own interpreter: one of a version manager (pyenv) puts its folder
# first on the PATH that the recipes then configure with.
"""Checks the README's build recipes against a tree that ./test has just built.

    check_recipes.py README TREE

A build recipe is a fenced sh block of the README with a `cmake -S` line; the
recipes of TREE's project (the program's, or the fuzzer's in tests/fuzz) are
checked, each in a fresh copy of the source folder, line by line:
- the configure lines run as written, and may not name an option the
  project does not know;
- a build's every command (compile, link, generated files) must be one that
  TREE's build ran, warnings as errors aside: what built there builds here,
  so the recipe costs a configure instead of a build;
- a program the recipe runs must be a file that its build makes, and that
  TREE holds, and the files it is given must exist;
- the Debian packages it installs must be ones ./test installs;
- what changes the machine (apt-get, cmake --install, cpack) is checked as
  far as its tree, and stood in for by TREE's install tests.
A line of a kind that Recipe.line does not know fails the check: teach it
the new kind.
"""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


class RecipeError(Exception):
    pass


def read_recipes(readme):
    """The fenced sh blocks with a configure line, as (heading, lines), the
    lines joined where they end in a backslash and stripped of comments."""
    recipes, heading, block, indent = [], "", None, ""
    for line in readme.read_text(encoding="utf-8").splitlines():
        if block is None:
            if line.startswith("#"):
                heading = line.lstrip("# ").strip()
            fence = re.match(r"^(\s*)```sh\s*$", line)
            if fence:
                block, indent = [], fence.group(1)
        elif line.strip() == "```":
            text = "\n".join(block).replace("\\\n", " ")
            lines = [re.sub(r"\s+#.*$", "", l).strip() for l in text.splitlines()]
            lines = [l for l in lines if l]
            if any(re.match(r"^(\w+=\S+\s+)*cmake -S ", l) for l in lines):
                recipes.append((heading, lines))
            block = None
        else:
            block.append(line[len(indent):] if line.startswith(indent) else line)
    return recipes


def cache_value(tree, name):
    for line in (tree / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return ""


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, text=True, **kwargs)
    if result.returncode != 0:
        raise RecipeError(f"{shlex.join(args)} failed:\n{result.stdout}{result.stderr}")
    return result.stdout


def build_commands(tree, source, targets):
    """What `cmake --build tree [--target ...]` runs, with the tree and the
    source folder named alike whichever they are, without the compiler
    launcher and without -Werror."""
    if not (tree / "build.ninja").exists():
        raise RecipeError(f"{tree} is not a Ninja tree: its build cannot be compared")
    text = run(["ninja", "-C", str(tree), "-t", "commands", *targets])
    text = text.replace(str(tree), "<tree>").replace(str(source), "<source>")
    # Named after a hash of the tree's path.
    text = re.sub(r"CMakeFiles/d/[0-9a-f]+\.d", "CMakeFiles/d/<hash>.d", text)
    for lang in ("C", "CXX"):
        launcher = cache_value(tree, f"CMAKE_{lang}_COMPILER_LAUNCHER")
        compiler = cache_value(tree, f"CMAKE_{lang}_COMPILER")
        if launcher and compiler:
            text = text.replace(f"{launcher} {compiler}", compiler)
    return {line.replace(" -Werror", "") for line in text.splitlines()}


def has_test(tree, name):
    listing = run(["ctest", "--test-dir", str(tree), "-N", "-R", f"^{name}$"])
    return re.search(r"Total Tests: [1-9]", listing) is not None


class Recipe:
    def __init__(self, root, copy, tree, packages):
        self.root, self.copy, self.tree, self.packages = root, copy, tree, packages
        self.cwd = copy
        self.configured, self.built, self.packed = set(), set(), set()

    def path(self, name):
        return (self.cwd / name).resolve()

    def configured_tree(self, name):
        tree = self.path(name)
        if tree not in self.configured:
            raise RecipeError(f"{name} was not configured earlier in the recipe")
        return tree

    def built_tree(self, name):
        tree = self.configured_tree(name)
        if tree not in self.built:
            raise RecipeError(f"{name} was not built earlier in the recipe")
        return tree

    def stood_in_by(self, test):
        if not has_test(self.tree, test):
            raise RecipeError(f"{self.tree} has no test {test} that does the same")

    def line(self, line):
        if re.match(r"^root=\$\(.*\)$", line):
            return  # chooses sudo or not; the lines below use it
        if line == "$root apt-get update":
            return
        m = re.match(r"^\$root apt-get install (?:-y )?(.*)$", line)
        if m:
            names = m.group(1).split()
            if all(n.startswith("./") for n in names):
                for name in names:
                    if not any(self.path(name).match(f"{t}/*.deb") for t in self.packed):
                        raise RecipeError(f"{name} is no package that the recipe made")
                return
            unknown = [n for n in names if n not in self.packages]
            if unknown:
                raise RecipeError(f"not among the packages ./test installs: {' '.join(unknown)}")
            return
        m = re.match(r"^\(cd (\S+) && cpack -G DEB\)$", line)
        if m:
            self.packed.add(self.built_tree(m.group(1)))
            self.stood_in_by("debian_package")
            return
        m = re.match(r"^\$root cmake --install (\S+)$", line)
        if m:
            self.built_tree(m.group(1))
            self.stood_in_by("install_tree")
            return
        m = re.match(r"^mkdir -p (\S+)(?: && cd (\S+))?$", line)
        if m:
            self.path(m.group(1)).mkdir(parents=True, exist_ok=True)
            if m.group(2):
                self.cwd = self.path(m.group(2))
            return

        words = shlex.split(line)
        env = {}
        while words and re.match(r"^\w+=", words[0]):
            name, value = words.pop(0).split("=", 1)
            env[name] = value
        if words[:2] == ["cmake", "-S"]:
            self.configure(words, env)
        elif words[:2] == ["cmake", "--build"] and not env:
            self.build(words)
        elif words and "/" in words[0] and not env:
            self.program(words)
        else:
            raise RecipeError("a line of a kind this check does not know")

    def configure(self, words, env):
        source = self.path(words[2])
        if words[3] != "-B":
            raise RecipeError("expected cmake -S <source> -B <tree> ...")
        project = self.root / source.relative_to(self.copy)
        if project.resolve() != Path(cache_value(self.tree, "CMAKE_HOME_DIRECTORY")).resolve():
            raise RecipeError(f"configures {project}, not the project of {self.tree}")
        tree = self.path(words[4])
        result = subprocess.run(words, cwd=self.cwd, env={**os.environ, **env},
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise RecipeError(f"the configure failed:\n{result.stdout}{result.stderr}")
        if "Manually-specified variables were not used" in result.stderr:
            raise RecipeError(f"an option the project does not know:\n{result.stderr}")
        self.configured.add(tree)

    def build(self, words):
        tree = self.configured_tree(words[2])
        targets = []
        rest = words[3:]
        while rest:
            if rest[0] != "--target" or len(rest) < 2:
                raise RecipeError(f"a build option this check does not know: {rest[0]}")
            targets.append(rest[1])
            rest = rest[2:]
        missing = build_commands(tree, self.copy, targets) - build_commands(self.tree, self.root, targets)
        if missing:
            shown = "\n".join(sorted(missing)[:5])
            raise RecipeError(f"{len(missing)} commands of this build are not {self.tree}'s, among them:\n{shown}")
        self.built.add(tree)

    def program(self, words):
        program = self.path(words[0])
        tree = next((t for t in self.built if program.is_relative_to(t)), None)
        if tree is None:
            raise RecipeError(f"{words[0]} is in no tree the recipe built")
        name = program.relative_to(tree)
        query = subprocess.run(["ninja", "-C", str(tree), "-t", "query", str(name)], capture_output=True, text=True)
        # A target's bare name is a phony output too, and no file.
        if query.returncode != 0 or "input: phony" in query.stdout:
            raise RecipeError(f"{words[0]} is not a file that the build makes")
        if not os.access(self.tree / name, os.X_OK):
            raise RecipeError(f"{self.tree / name}, the same program, is not there to run")
        for arg in words[1:]:
            value = arg.split("=", 1)[1] if arg.startswith("-") and "=" in arg else arg
            if arg.startswith("-") and "=" not in arg:
                raise RecipeError(f"{arg}: an argument this check does not know")
            if (not arg.startswith("-") or "/" in value) and not self.path(value).exists():
                raise RecipeError(f"{value} does not exist where the program runs")


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: check_recipes.py README TREE")
    readme, tree = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    root = readme.parent
    packages = set(run(["bash", "-c", 'source scripts/packages.sh && printf "%s\\n" "${VELOMORPH_PACKAGES[@]}"'],
                       cwd=root).split())
    project = Path(cache_value(tree, "CMAKE_HOME_DIRECTORY")).resolve()
    recipes = [(heading, lines) for heading, lines in read_recipes(readme)
               if any(re.match(r"^(\w+=\S+\s+)*cmake -S " + re.escape(str(project.relative_to(root))) + " ", l)
                      for l in lines)]
    if not recipes:
        sys.exit(f"{readme.name}: no build recipe of {project.relative_to(root)} found")
    failed = False
    for heading, lines in recipes:
        with tempfile.TemporaryDirectory(prefix="velomorph-recipe-") as scratch:
            copy = Path(scratch) / root.name
            shutil.copytree(root, copy, symlinks=True,
                            ignore=lambda d, names: {"build", ".git"} & set(names) if Path(d) == root else set())
            recipe = Recipe(root, copy, tree, packages)
            for line in lines:
                try:
                    recipe.line(line)
                except RecipeError as error:
                    print(f'{readme.name}, "{heading}": {line}\n  {error}', file=sys.stderr)
                    failed = True
                    break
            else:
                print(f'{readme.name}, "{heading}": {len(lines)} lines, as {sys.argv[2]} built them')
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
