#!/bin/sh
# Runs a spread of pemtar command lines with two builds and compares what
# each run printed (standard output and error), its exit status and every
# file it left in its directory and in "/tmp": for a change that must not
# move a byte of any run.
#
#   sh scripts/compare_runs.sh REFERENCE_BINARY NEW_BINARY
#
# Needs root (each run gets a private "/tmp" through unshare) and faketime
# (the clock stands still, so generated version texts agree). Prints one line
# per case that differs and a count; exits 1 when any differs.
set -eu
ref=$(realpath "$1")
new=$(realpath "$2")
# Not under /tmp, which each run gets a private one of.
work=$(mktemp -d -p /var/tmp)
trap 'rm -rf "$work"' EXIT
clock='@2026-01-01 12:00:00'

# Runs `$@` with binary $BIN in directory $1 under a private /tmp and a
# frozen clock, leaving out, err, status and a listing of /tmp beside it.
run_case()
{
    dir=$1
    shift
    unshare -m --propagation private sh -c '
        mount -t tmpfs tmpfs /tmp || exit 99
        cd "$1/run"; shift
        faketime -f "$CLOCK" "$BIN" "$@" >../out 2>../err; echo $? >../status
        (cd /tmp && find . -type f -exec md5sum {} + | sort) >../tmp
    ' sh "$dir" "$@"
}

# The fixtures, made once with the reference build.
fix=$work/fixtures
mkdir -p "$fix"
(
    cd "$fix"
    seq 1 300000 >dsp1.mbn
    seq 7 400007 >dsp2.mbn
    seq 3 90000 >dsp3.mbn
    seq 11 50000 >sbl1.mbn
    seq 5 60000 >rpm.mbn
    seq 2 70000 >appsboot-yocto.mbn
    seq 9 80000 >kernel
    seq 4 90000 >rootfs
    seq 8 20000 >meta.bin
    seq 6 10000 >cusg.bin
    cat >p.xml <<'EOF'
<?xml version="1.0"?>
<partitions>
<partition name="userdata" size_kb="1024" />
</partitions>
EOF
    cat >nand.xml <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<nandboot>
  <magic_numbers>
    <usr_part_magic1>0xAA7D1B9A</usr_part_magic1>
    <usr_part_magic2>0x1F7D48BC</usr_part_magic2>
  </magic_numbers>
  <partition_version length="4">1</partition_version>
  <partitions>
    <partition>
      <name length="16" type="string">0:aboot</name>
      <size_kb length="4">394240</size_kb>
      <pad_kb length="4">1024</pad_kb>
      <which_flash>0</which_flash>
      <attr>0xFF</attr>
      <attr>0x01</attr>
      <attr>0x00</attr>
      <attr>0xFF</attr>
      <img_name type="string">image.mbn</img_name>
    </partition>
  </partitions>
</nandboot>
EOF
    run()
    {
        unshare -m --propagation private sh -c 'mount -t tmpfs tmpfs /tmp &&
            faketime -f "$0" "$@" >/dev/null 2>&1' "$clock" "$ref" "$@" || true
    }
    run --MCWE --pid 9X40 -v M1 -o modem.cwe
    run --BCWE --pid 9X40 --sbl1 sbl1.mbn --rpm rpm.mbn -v B1 -o boot.cwe
    run --YCWE --pid 9X40 -v Y1 -o yocto.cwe
    run --MCWE --pid 9X40 -F -v F1 -o fota.cwe
    run --CONT --pid 9X40 -b boot.cwe -m modem.cwe -y yocto.cwe -v S1 -o pkg.spk
    run --BCWE --pid 9X40 --sbl1 rpm.mbn -v B2 -o boot2.cwe
    run --MCWE --pid 9X40 --dsp1 dsp3.mbn -v M2 -o modem2.cwe
    run --BCWE --pid 9X40 --lk appsboot-yocto.mbn -v L1 -o lk.cwe
    run --BCWE --pid 9X40 --part rpm.mbn -v P1 -o part.cwe
    # The package operations: an SPKG with a descriptor table, and a FOTO
    # package whose table holds no valid descriptor.
    run -c -o cat.spk boot.cwe modem.cwe
    { head -c 256 /dev/zero; tail -c +257 fota.cwe; } >none.cwe
)

cases=$work/cases
cat >"$cases" <<'EOF'
--MCWE --pid 9X40 -o m.cwe
--MCWE --pid 9X40 -v V1 -o m.cwe
--MCWE --pid 9X40 -Z -v V1 -o m.cwe
--MCWE --pid 9X40 -Z -o mz.cwe
--MCWE --pid 9X40 --dsp2 dsp2.mbn
--MCWE --pid K604 -o m.cwe
--MCWE --pid 9X40 -F -v F1 -o f.cwe
--MCWE --pid 9X40 -R -v R1 -o r.cwe
--BCWE --pid 9X40 --sbl1 sbl1.mbn --rpm rpm.mbn -o b.cwe
--BCWE --pid 9X40 --sbl1 sbl1.mbn -Z -v Z -o b.cwe
--YCWE --pid 9X40 -o y.cwe
--YCWE --pid 9X40 -Z -v Y -o y.cwe
--ACWE --pid K604 -o a.cwe
--LCWE --pid 9X40 --application dsp3.mbn -o l.cwe
--CONT --pid 9X40 -b boot.cwe -m modem.cwe -o s.cwe
--CONT --pid 9X40 -b boot.cwe -m modem.cwe -v X1 -o s.cwe
--CONT --pid 9X40 -b boot.cwe -m modem.cwe -y yocto.cwe
--CONT --pid 9X40 -b boot.cwe -f fota.cwe -o foto.cwe
--CONT --pid 9X40 -f fota.cwe -v FV -o foto.cwe
--CONT --pid 9X40 -b boot.cwe -b boot2.cwe -o dup.cwe
-c -o all.spk boot.cwe modem.cwe
-c -o all.spk boot.cwe modem.cwe -v C1
-c -o one.cwe modem.cwe modem2.cwe
-c -o p2.spk pkg.spk boot2.cwe
--META meta.bin
--CUSG cusg.bin -v U1
--META meta.bin --CUSG cusg.bin
--META meta.bin --CUSG cusg.bin --cat -o mc.spk boot.cwe
--META meta.bin --MCWE --pid 9X40 -v V -o m.cwe
--META meta.bin --CUSG cusg.bin --BCWE --pid 9X40 --sbl1 sbl1.mbn -v B -o b.cwe
--REPL -i pkg.spk -m modem2.cwe -o r.spk
--REPL -i pkg.spk -b boot2.cwe -v RV -o r.spk
--REPL -i pkg.spk -m modem2.cwe
--REPL --pid 9X40 -b boot.cwe --lk_cwe yocto.cwe -o br.cwe
--REPL --pid 9X40 -b boot.cwe --lk_cwe lk.cwe -o br.cwe
--REPL --pid 9X40 -b boot.cwe --lk_cwe lk.cwe --part_cwe part.cwe -v R -o br.cwe
--NAND --pid 9X40 -i p.xml -o n.cwe
--NAND --pid 9X40 -i p.xml -v N1
-P pkg.spk
-P modem.cwe
-X fota.cwe
-x fota.cwe
--splitlevel1 pkg.spk
--splitlevel2 pkg.spk
-! pkg.spk -o d1
-@ pkg.spk -o d2
--MCWE --pid 9X40 -o modem.cwe
--CONT --pid 9X40 -b boot.cwe -m missing.cwe -o s.cwe
--MCWE --pid 9X40 --dsp1 nothere.mbn -o m.cwe
-c -o x.spk boot.cwe nothere.cwe
# File operations: outputs refused before anything is written, an old output
# replaced, an output whose directory is missing.
--MCWE --pid 9X40 --dsp1 dsp1.mbn -o dsp1.mbn
--MCWE --pid 9X40 -o temp.fota.psb
--MCWE --pid 9X40 -o /tmp/temp.mbn
--MCWE --pid 9X40 -o .
-c -o modem.cwe modem.cwe boot.cwe
-c -o boot.cwe modem.cwe
--CONT --pid 9X40 -b boot.cwe -m modem.cwe -o pkg.spk
--REPL -i pkg.spk -m modem2.cwe -o pkg.spk
--MCWE --pid 9X40 -o nodir/m.cwe
# The header generators' entries: headers over images digested first (no
# -v), header options taken from the command line, and their refusals.
--MCWE --pid 9X40 -F -o f.cwe
--MCWE --pid 9x40 -v V1 -o m.cwe
--BCWE --pid 9X40 --sbl1 sbl1.mbn --rpm rpm.mbn -F -o bf.cwe
-c -o one.cwe modem.cwe modem2.cwe -% 12/31/99 -? 0000000a
-c -o all.spk boot.cwe modem.cwe -% 01/02/03 -? 00000003
-c -o bad.cwe modem.cwe modem2.cwe -? 00000000
-c -o bad.cwe modem.cwe modem2.cwe -% 1/1/20
-c -o bad.spk boot.cwe modem.cwe -? 123
--REPL -i pkg.spk -b boot2.cwe -m modem2.cwe -o r2.spk
EOF
# The package operations: the links, --cat and the replacements, with
# nothing to write, over packages, and with an output directory missing.
cat >>"$cases" <<'EOF'
--CONT --pid 9X40 -o e.cwe
--CONT --pid 9X40 --fr none.cwe -o e.cwe
--CONT --pid 9X40 -m modem.cwe -f fota.cwe -o mf.cwe
--REPL -i cat.spk -m modem2.cwe -o r.spk
--REPL -i cat.spk -b boot2.cwe
--REPL -i fota.cwe -m modem2.cwe -o r.spk
-c -o p3.spk cat.spk modem2.cwe
-c -o p4.spk pkg.spk cat.spk
--CONT --pid 9X40 -b boot.cwe -m modem.cwe -o nodir/s.cwe
--CONT --pid 9X40 -f fota.cwe -o nodir/f.cwe
-c -o nodir/one.cwe modem.cwe modem2.cwe
-c -o nodir/p.spk pkg.spk boot2.cwe
--REPL -i cat.spk -m modem2.cwe -o nodir/r.spk
--REPL --pid 9X40 -b boot.cwe --lk_cwe yocto.cwe -o nodir/b.cwe
# Component builds, -Z, full-FOTA, META/CUSG and NAND through the one writer
--MCWE --pid 9X40 -Z -o mz.cwe -v Z2
--MCWE --pid K604 -Z -o mz.cwe
--MCWE --pid K604 -Z --dsp2 modem.cwe -o mz.cwe
--BCWE --pid 9X40 --sbl1 sbl1.mbn --rpm rpm.mbn -Z -o bz.cwe
--YCWE --pid K604 -Z -o yz.cwe
--ACWE --pid K604 -Z -o az.cwe
--LCWE --pid 9X40 --framework dsp3.mbn --application dsp2.mbn -Z -o lz.cwe
--LCWE --pid 9X40 -o l.cwe
--LCWE --pid 9X40 -v E -o l.cwe
--LCWE --pid 9X40 -F -o l.cwe
--LCWE --pid 9X40 -R -o l.cwe
--MCWE --pid 9X40 -F -o f.cwe
--MCWE --pid 9X40 -F -Z -o f.cwe
--MCWE --pid 9X40 -F -v INTERNAL_X -o f.cwe
--MCWE --pid K604 -F --dsp2 modem.cwe -o f.cwe
--MCWE --pid 9X40 -R --dsp1_rev dsp3.mbn --dsp2_rev dsp1.mbn --dsp3_rev dsp2.mbn -o r.cwe
--MCWE --pid 9X40 -R -Z --dsp1_rev dsp3.mbn -v RZ -o r.cwe
--MCWE --pid 9X40 -R -v INTERNAL_R --dsp1_rev dsp3.mbn -o r.cwe
--BCWE --pid 9X40 --sbl1 sbl1.mbn -F -o fb.cwe
--BCWE --pid 9X40 --sbl1 sbl1.mbn --sbl1_rev rpm.mbn --rpm_rev sbl1.mbn -R -o rb.cwe
--YCWE --pid K604 -F -o fy.cwe
--YCWE --pid K604 -R --kernel_rev kernel --rootfs_rev rootfs --lk_rev appsboot-yocto.mbn
--ACWE --pid K604 --framework dsp3.mbn -F -Z
--ACWE --pid K604 --framework dsp3.mbn --framework_rev dsp1.mbn --kernel_rev kernel -R -o ra.cwe
--LCWE --pid 9X40 --framework dsp3.mbn -F -o fl.cwe
--MCWE --pid 9X40 -F -R -o fr.cwe
--MCWE --pid 9X40 -Z -F -o /sys/m.cwe
--MCWE --pid 9X40 -o nodir/m.cwe
--MCWE --pid 9X40 -Z -o nodir/m.cwe
--MCWE --pid 9X40 -F -o nodir/f.cwe
--MCWE --pid 9X40 -o /sys/m.cwe
--META meta.bin -o nodir/x.cwe
--META meta.bin --pid 9X40 -o mm.cwe
--META nothere.bin
--META nothere.bin --MCWE --pid 9X40 -o m.cwe
--CUSG cusg.bin --pid 9x28 -v 123 -o cu.cwe
--META meta.bin --YCWE --pid 9X40 -Z -o y.cwe
--META meta.bin --MCWE --pid 9X40 -F -o f.cwe
--NAND --pid 9X40 -i nand.xml -Z
--NAND --pid 9X40 -i nand.xml -F -o nf.cwe
--NAND --pid 9X40 -i nand.xml -R -Z -v NR -o nr.cwe
--NAND --pid K604 -i nand.xml -o nk.cwe
--NAND --pid 9X40 -i nand.xml -o nodir/n.cwe
EOF

n=0
diffs=0
while IFS= read -r line; do
    case $line in '#'*) continue ;; esac
    n=$((n + 1))
    for side in ref new; do
        d=$work/$n/$side
        mkdir -p "$d/run"
        cp -p "$fix"/* "$d/run/"
        [ "$side" = ref ] && bin=$ref || bin=$new
        # shellcheck disable=SC2086
        export BIN="$bin" CLOCK="$clock"
        # shellcheck disable=SC2086
        run_case "$d" $line
        (cd "$d/run" && find . -type f -exec md5sum {} + | sort) >"$d/files"
    done
    for f in out err status tmp files; do
        if ! cmp -s "$work/$n/ref/$f" "$work/$n/new/$f"; then
            diffs=$((diffs + 1))
            echo "differs ($f): $line"
            diff "$work/$n/ref/$f" "$work/$n/new/$f" | head -10
            break
        fi
    done
done <"$cases"
echo "$n cases, $diffs differ"
[ "$diffs" -eq 0 ]
