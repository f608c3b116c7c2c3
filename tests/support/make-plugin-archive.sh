#!/usr/bin/env bash
# Makes one plugin archive with the standard tools, for the tests.
#
#     make-plugin-archive.sh RECIPE OUT [OUTSIDE]
#
# Entry paths are relative to the folder "plugins". The hostile recipes assume
# the layout of the tests: the show folder holds "plugins" and "outside", and
# OUTSIDE is the absolute path of that "outside" folder.
set -euo pipefail
umask 022

recipe=$1
out=$(realpath -m "$2")
outside=${3:-/nonexistent-outside}
plugin=com.zidivezuravered.cogs.plugin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export TZ=UTC
stamp="2021-05-04 03:02:01"

# The plugin as the release host serves it: files of several modes, a name over
# 100 bytes, a non-ASCII name and a folder with a mode of its own.
make_plugin_tree() {
  local root=$1/$plugin
  local long=lib/a-folder-name-long-enough-to-need-more-than-the-hundred-bytes-of-a-tar-name-field
  mkdir -p "$root/bin" "$root/$long" "$root/docs"
  printf '{"id": "%s", "version": "2.0.0"}\n' "$plugin" >"$root/manifest.json"
  printf '#!/bin/sh\necho plugin\n' >"$root/bin/run.sh"
  head -c 70000 /dev/zero | tr '\0' 'x' >"$root/$long/data.bin"
  printf 'Notizen\n' >"$root/docs/notes-é.txt"
  chmod 0755 "$root/bin/run.sh"
  chmod 0640 "$root/manifest.json"
  chmod 0750 "$root/docs"
  find "$1" -exec touch -h -d "$stamp" {} +
}

case $recipe in
  gnu | ustar | posix)  # GNU tar in its three formats
    make_plugin_tree tree
    tar --format="$recipe" -czf "$out" -C tree "$plugin"
    ;;
  bsdtar-pax | bsdtar-ustar)  # bsdtar, with a link and a hard link inside the plugin
    make_plugin_tree tree
    ln -s bin/run.sh "tree/$plugin/run"
    ln "tree/$plugin/manifest.json" "tree/$plugin/manifest-copy.json"
    touch -h -d "$stamp" "tree/$plugin/run" "tree/$plugin"
    bsdtar --format "${recipe#bsdtar-}" -czf "$out" -C tree "$plugin"
    ;;
  sparse-gnu | sparse-posix)  # files with holes, inside and at the end
    mkdir -p tree/$plugin
    printf 'start' >"tree/$plugin/inner" && truncate -s 300K "tree/$plugin/inner"
    printf 'end' >>"tree/$plugin/inner"
    printf 'start' >"tree/$plugin/tail" && truncate -s 200K "tree/$plugin/tail"
    tar --format="${recipe#sparse-}" -S -czf "$out" -C tree "$plugin"
    ;;
  pax-path)  # a pax header's path wins over the ustar name
    mkdir tree && printf 'from pax\n' >tree/innocent.txt
    tar --format=posix --pax-option="path:=$plugin/from-pax.txt" -czf "$out" -C tree innocent.txt
    ;;
  pax-path-escape)  # the same, with a path that climbs out
    mkdir tree && printf 'pwned\n' >tree/innocent.txt
    tar --format=posix --pax-option="path:=../pax-escape.txt" -czf "$out" -C tree innocent.txt
    ;;
  dotdot)  # ".." entries, then an ordinary one that must still be written
    mkdir -p tree/a/b/$plugin && cd tree/a/b
    printf 'pwned\n' >../../escape-dotdot.txt
    printf 'pwned\n' >../escape-inner.txt
    printf 'kept\n' >"$plugin/after-dotdot.txt"
    tar -P -czf "$out" ../../escape-dotdot.txt "$plugin/../../escape-inner.txt" \
      "$plugin/after-dotdot.txt"
    ;;
  absolute)  # an absolute entry path, which lands below "plugins"
    mkdir -p "tree$outside" && printf 'pwned\n' >"tree$outside/absolute.txt"
    tar -P -czf "$out" --transform="s,^tree/,/," "tree$outside/absolute.txt"
    ;;
  symlink-escape)  # GNU tar: a link out of "plugins", then an entry through it
    mkdir -p tree/plugins/$plugin tree/outside
    ln -s ../../outside "tree/plugins/$plugin/link"
    printf 'pwned\n' >tree/outside/pwned.txt
    tar -czf "$out" -C tree/plugins "$plugin/link" "$plugin/link/pwned.txt"
    ;;
  symlink-absolute)  # bsdtar: an absolute link out, then a folder and a file through it
    printf 'pwned\n' >payload
    cat >spec.mtree <<MTREE
#mtree
$plugin type=dir mode=0755
$plugin/link type=link link=$outside
$plugin/link/sub/pwned.txt type=file mode=0644 contents=payload
MTREE
    bsdtar -czf "$out" @spec.mtree
    ;;
  symlink-inside)  # links that stay inside are followed
    printf 'through the link\n' >payload
    cat >spec.mtree <<MTREE
#mtree
$plugin/real type=dir mode=0755
$plugin/link type=link link=real
$plugin/link/file.txt type=file mode=0644 contents=payload
shared type=link link=$plugin/real
shared/other.txt type=file mode=0644 contents=payload
MTREE
    bsdtar -czf "$out" @spec.mtree
    ;;
  link-absolute | link-up | link-top-absolute | links-inside)  # GNU tar: one link each
    mkdir -p "tree/$plugin/bin" "tree/$plugin/lib"
    printf 'plugin\n' >"tree/$plugin/lib/tool.sh"
    case $recipe in
      link-absolute) ln -s /etc "tree/$plugin/etc-link" ;;
      link-up) ln -s ../../.. "tree/$plugin/up-link" ;;
      link-top-absolute) ln -s /root tree/toplink ;;
      links-inside)  # climbing, but never above "plugins"
        ln -s ../lib/tool.sh "tree/$plugin/bin/tool"
        ln -s .. "tree/$plugin/plugins-link"
        ln -s "$plugin/lib" tree/top-link
        ;;
    esac
    tar -czf "$out" -C tree .
    ;;
  link-up-later | link-through-link | hardlink-to-link | hardlink-to-nothing)
    # Python's tarfile, for links that only lead out through other entries
    python3 - "$out" "$recipe" "$plugin" <<'PY'
import io, sys, tarfile
out, recipe, plugin = sys.argv[1:]
entries = {
    # stays inside until "b" becomes a link to "plugins" itself
    "link-up-later": [("a", tarfile.DIRTYPE, ""), ("a/l", tarfile.SYMTYPE, "../b/.."),
                      ("b", tarfile.SYMTYPE, ".")],
    # a link to "plugins", and through it a link one folder above
    "link-through-link": [(plugin, tarfile.DIRTYPE, ""),
                          (f"{plugin}/to-plugins", tarfile.SYMTYPE, ".."),
                          (f"{plugin}/to-plugins/up", tarfile.SYMTYPE, "..")],
    # "../.." inside the plugin is "plugins"; the same link at the top is not
    "hardlink-to-link": [(f"{plugin}/deep", tarfile.DIRTYPE, ""),
                         (f"{plugin}/deep/l", tarfile.SYMTYPE, "../.."),
                         ("top", tarfile.LNKTYPE, f"{plugin}/deep/l")],
    # a hard link to a file that "plugins" may hold, but the archive does not
    "hardlink-to-nothing": [(plugin, tarfile.DIRTYPE, ""),
                            (f"{plugin}/h", tarfile.LNKTYPE, "beside.txt")],
}[recipe]
with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as archive:
    for name, kind, link in entries:
        info = tarfile.TarInfo(name)
        info.type, info.linkname, info.mtime = kind, link, 1620097321
        info.mode = 0o755 if kind == tarfile.DIRTYPE else 0o777
        archive.addfile(info)
PY
    ;;
  many-folders | long-name)
    # Python's tarfile: more folders than a program may hold open at once,
    # side by side and nested; or an entry name longer than any system allows
    python3 - "$out" "$recipe" "$plugin" <<'PY'
import io, sys, tarfile
out, recipe, plugin = sys.argv[1:]
manifest = ('{"id": "%s", "version": "2.0.0"}\n' % plugin).encode()

def add(archive, name, kind, data=b""):
    info = tarfile.TarInfo(name)
    info.type, info.mtime, info.size = kind, 1620097321, len(data)
    info.mode = 0o755 if kind == tarfile.DIRTYPE else 0o644
    archive.addfile(info, io.BytesIO(data))

with tarfile.open(out, "w:gz", format=tarfile.GNU_FORMAT) as archive:
    add(archive, plugin, tarfile.DIRTYPE)
    add(archive, f"{plugin}/manifest.json", tarfile.REGTYPE, manifest)
    if recipe == "long-name":
        add(archive, f"{plugin}/{'n' * 4000}.txt", tarfile.REGTYPE, b"too long\n")
    else:
        for group in range(235):
            add(archive, f"{plugin}/wide/{group:03}", tarfile.DIRTYPE)
            for n in range(100):
                add(archive, f"{plugin}/wide/{group:03}/{n:02}", tarfile.DIRTYPE)
        deep = f"{plugin}/deep"
        for _ in range(1500):
            add(archive, deep, tarfile.DIRTYPE)
            deep += "/d"
        add(archive, f"{deep}.txt", tarfile.REGTYPE, b"at the bottom\n")
PY
    ;;
  hardlink-out)  # a hard link to a file outside "plugins"
    mkdir -p tree/$plugin && printf 'mine\n' >"tree/$plugin/a" && ln "tree/$plugin/a" "tree/$plugin/h"
    tar -P -czf "$out" -C tree --transform="s,^$plugin/a\$,../outside/secret.txt," \
      "$plugin/a" "$plugin/h"
    ;;
  hardlink-absolute)  # an absolute hard-link target is below "plugins" too
    mkdir -p tree/$plugin && printf 'mine\n' >"tree/$plugin/a" && ln "tree/$plugin/a" "tree/$plugin/h"
    tar -P -czf "$out" -C tree --transform="s,^$plugin/a\$,$outside/secret.txt," \
      "$plugin/a" "$plugin/h"
    ;;
  setuid)  # set-user-ID, set-group-ID and sticky bits in the archive
    mkdir -p tree/$plugin/shared tree/$plugin/group
    printf 'x\n' >"tree/$plugin/suid" && printf 'x\n' >"tree/$plugin/sgid"
    chmod 4755 "tree/$plugin/suid" && chmod 2711 "tree/$plugin/sgid"
    chmod 1777 "tree/$plugin/shared" && chmod 2775 "tree/$plugin/group"
    tar -czf "$out" -C tree "$plugin"
    ;;
  fifo)  # an entry that is no file, folder or link
    mkdir -p tree/$plugin && mkfifo "tree/$plugin/pipe"
    tar -czf "$out" -C tree "$plugin"
    ;;
  zeros)  # 3 MiB of zeros, which gzip makes a few KiB of
    mkdir -p tree/$plugin && head -c 3M /dev/zero >"tree/$plugin/zeros.bin"
    tar -czf "$out" -C tree "$plugin"
    ;;
  two-members)  # the plugin's tar in two gzip members, one after the other
    make_plugin_tree tree
    tar -cf whole.tar -C tree "$plugin"
    { head -c 30000 whole.tar | gzip -c; tail -c +30001 whole.tar | gzip -c; } >"$out"
    ;;
  truncated)  # a download cut off just before its end
    make_plugin_tree tree
    tar -czf whole.tgz -C tree "$plugin"
    head -c $(($(stat -c %s whole.tgz) - 16)) whole.tgz >"$out"
    ;;
  uncompressed)  # a tar archive without gzip
    make_plugin_tree tree
    tar -cf "$out" -C tree "$plugin"
    ;;
  gzip-html | html)  # an error page from the release host, compressed or not
    printf '<html><body><h1>403 Forbidden</h1></body></html>\n' >page.html
    if [ "$recipe" = gzip-html ]; then gzip -c page.html >"$out"; else cp page.html "$out"; fi
    ;;
  *)
    echo "unknown recipe: $recipe" >&2
    exit 2
    ;;
esac
