// Short and full help of the command line.
//
// Both texts are fixed; the only substituted value is the tool version.
// Each line is one puts/printf call so the output stays byte-identical to
// the help users and scripts know (blanks and spellings included).
#include "builder/frontend/help.h"

#include <cstdio>

#include "builder/frontend/frontend.h"

void printusage()
{
    puts("\nNAME");
    printf("        pemtar (version %s) - Tool to handle CWE and SPK images\n\n", pemtarVersion);
    puts("USAGE");
    puts("        pemtar -P|--parse <file.cwe|file.spk>");
    puts("        pemtar -c|--cat -o|--output output.spk file1.cwe file2.cwe [fileN.cwe ...]\n");
    puts("OPTIONS");
    puts("        -h, --help");
    puts("                Display this message.\n");
    puts("        --full-help");
    puts("                Display help for advanced options\n");
    puts("        --version");
    puts("                Display PEMTAR tool version\n");
    puts("        -P|--parse <file.cwe|file.spk>");
    puts("                Parse and display content of input CWE/SPK file\n");
    puts("        -c|--cat");
    puts("                Generate a concatenated (SPK) file from input CWE files.");
    puts("                Input file names have to be specified at the end of the command line\n");
    puts("        -!|--splitlevel1 <file.cwe|file.spk>");
    puts("                Split SPKG into top level components in a new directory\n");
    puts("        -@|--splitlevel2 <file.cwe|file.spk>");
    puts("                Split SPKG into individual images (level 2 components) in a new directory\n");
    puts("        -o|--output <output.spk> OR output directory");
    puts("                Output SPK file OR output directory\n");
}

void printusage_full()
{
    printf("pemtar (version %s)\n", pemtarVersion);
    puts("Usage:");
    puts("pemtar <--LCWE|--YCWE|--ACWE|--BCWE|--MCWE|--CONT|--REPL|--NAND|-P> <--pid> [-Z] [-F] [-R] [-X] [-x] [<image type>...] [<image name>...] [-o <output cwe file>]");
    printf("\n");
    puts("Commands and options:");

    // Build modes; the five component builds name their default output.
    printf("%-12s set to generate Vortle CWE file.\n", "--LCWE:");
    printf("%-12s output CWE filename defaulted to vortle[z].cwe if not specified.\n", "");
    printf("%-12s set to generate Yocto CWE file.\n", "--YCWE:");
    printf("%-12s output CWE filename defaulted to yocto[z].cwe if not specified.\n", "");
    printf("%-12s set to generate application CWE file, which contains Vortle and Yocto images.\n", "--ACWE:");
    printf("%-12s output CWE filename defaulted to yocto-vortle[-z].cwe if not specified.\n", "");
    printf("%-12s set to generate bootloader CWE file.\n", "--BCWE:");
    printf("%-12s output CWE filename defaulted to boot[z].cwe if not specified.\n", "");
    printf("%-12s set to generate modem CWE file.\n", "--MCWE:");
    printf("%-12s output CWE filename defaulted to modem[z].cwe if not specified.\n", "");
    printf("%-12s set to concatenate CWE files.\n", "--CONT:");
    printf("%-12s set to replace CWE files.\n", "--REPL:");
    printf("%-12s set to generate partition nand mbn file.\n", "--NAND:");
    printf("%-12s specify the product id of CWE file.\n", "--pid:");

    // Product ids, right-aligned under --pid.
    printf("%22s for mdm9x15 platform ( tq4 which excludes 4h7n ).\n", "K604:");
    printf("%22s for mdm9x15 platform ( tq4 4h7n ).\n", "K606:");
    printf("%22s for mdm9x15 platform ( hv2, rnd8xx).\n", "M605:");
    printf("%22s only for mdm9x40 platform.\n", "9X40:");
    printf("%22s only for mdm9x28 platform.\n", "9X28:");
    printf("%24s %s 9X15 in examples is not a real pid type, it only means any 9X15 pid type, it needs to be replaced with defined pid type.\n", "NOTE:  ", "9X15:");
    printf("%30s 9XXX in examples is not a real pid type, it only means 9X40 or 9X28, it needs to be replaced with defined pid type.\n", "9XXX:");
    printf("%32s common in examples is not a real pid type, it only means any pid type, it needs to be replaced with defined pid type.\n", "common:");

    // Modifiers and parse modes.
    printf("%-12s set to compress mode for output CWE file.\n", "-Z:");
    printf("%-12s set to generate forward full-FOTA CWE file.\n", "-F:");
    printf("%-12s set to generate reverse full-FOTA CWE file.\n", "-R:");
    printf("%-12s set to parse the input CWE file.\n", "-P:");
    printf("%-12s set to parse psb of the input FOTA CWE file.\n", "-X:");
    printf("%-12s set to parse the input FOTA CWE file.\n", "-x:");
    printf("%-12s specify the type(s) of the input image, options:\n", "image type:");

    // Image types: option left-aligned in 20 columns, descriptions from column 34.
    printf("%-12s -a:                 application CWE file (including Vortle and Yocto ones) when do CWE concatenation, doesn't coexist with -l|-y.\n", "");
    printf("%-12s -b:                 boot CWE file when do CWE concatenation.\n", "");
    printf("%-12s -l:                 Vortle CWE file when do CWE concatenation.\n", "");
    printf("%-12s -m:                 modem CWE file when do CWE concatenation.\n", "");
    printf("%-12s -y:                 Yocto CWE file when do CWE concatenation.\n", "");
    printf("%-12s -f:                 (full or delta) FOTA CWE file when do CWE concatenation.\n", "");
    printf("%-12s --af:               application CWE file (including Vortle and Yocto forward ones) when do CWE concatenation, doesn't coexist with -lr|-yr.\n", "");
    printf("%-12s --bf:               forward full-FOTA boot CWE file when do CWE concatenation.\n", "");
    printf("%-12s --lf:               forward full-FOTA Vortle CWE file when do CWE concatenation.\n", "");
    printf("%-12s --mf:               forward full-FOTA modem CWE file when do CWE concatenation.\n", "");
    printf("%-12s --yf:               forward full-FOTA Yocto CWE file when do CWE concatenation.\n", "");
    printf("%-12s --ar:               application CWE file (including Vortle and Yocto reverse ones) when do CWE concatenation, doesn't coexist with -lr|-yr.\n", "");
    printf("%-12s --br:               reverse full-FOTA boot CWE file when do CWE concatenation.\n", "");
    printf("%-12s --lr:               reverse full-FOTA Vortle CWE file when do CWE concatenation.\n", "");
    printf("%-12s --mr:               reverse full-FOTA modem CWE file when do CWE concatenation.\n", "");
    printf("%-12s --yr:               reverse full-FOTA Yocto CWE file when do CWE concatenation.\n", "");
    printf("%-12s --fr:               reverse (full or delta) FOTA CWE file when do CWE concatenation.\n", "");
    printf("%-12s --lk:               LK bootloader image when generate Yocto CWE file from LK, defaulted to 'appsboot-yocto.mbn'.\n", "");
    printf("%-12s --kernel:           Linux kernel image when generate Yocto CWE file from kernel, defaulted to 'kernel'.\n", "");
    printf("%-12s --rootfs:           root file system image when generate Yocto CWE file from rootfs, defaulted to 'rootfs'.\n", "");
    printf("%-12s --framework:        Vortle framework image when generate Vortle CWE file from framework, defaulted to 'vortle.*'.\n", "");
    printf("%-12s --application:      user application image when generate Vortle CWE file from application.\n", "");
    printf("%-12s --dsp1:             modem DSP1 image when generate modem CWE file from DSP1, defaulted to 'dsp1.mbn'.\n", "");
    printf("%-12s --dsp2:             modem DSP2 image when generate modem CWE file from DSP2, defaulted to 'dsp2.mbn'.\n", "");
    printf("%-12s --dsp3:             modem DSP3 image when generate modem CWE file from DSP3, defaulted to 'dsp3.mbn'.\n", "");
    printf("%-12s --rpm:              RPM image when generate bootloader CWE file from RPM, defaulted to 'rpm.mbn'.\n", "");
    printf("%-12s --part:             partition image when generate bootloader CWE file from partition.\n", "");
    printf("%-12s --sbl1:             SBL1 bootloader image when generate bootloader CWE file from SBL1.\n", "");
    printf("%-12s --sbl2:             SBL2 bootloader image when generate bootloader CWE file from SBL2, defaulted to 'sbl2.mbn'.\n", "");
    printf("%-12s --lk_rev:           LK bootloader image when generate reverse full-FOTA Yocto CWE file from LK, defaulted to 'appsboot-yocto_rev.mbn'.\n", "");
    printf("%-12s --kernel_rev:       Linux kernel image when generate reverse full-FOTA Yocto CWE file from kernel, defaulted to 'kernel_rev'.\n", "");
    printf("%-12s --rootfs_rev:       root file system image when generate reverse full-FOTA Yocto CWE file from rootfs, defaulted to 'rootfs_rev'.\n", "");
    printf("%-12s --framework_rev:    Vortle framework image when generate reverse full-FOTA Vortle CWE file from framework.\n", "");
    printf("%-12s --application_rev:  user application image when generate reverse full-FOTA Vortle CWE file from application.\n", "");
    printf("%-12s --dsp1_rev:         modem DSP1 image when generate reverse full-FOTA modem CWE file from DSP1, defaulted to 'dsp1_rev.mbn'.\n", "");
    printf("%-12s --dsp2_rev:         modem DSP2 image when generate reverse full-FOTA modem CWE file from DSP2, defaulted to 'dsp2_rev.mbn'.\n", "");
    printf("%-12s --dsp3_rev:         modem DSP3 image when generate reverse full-FOTA modem CWE file from DSP3, defaulted to 'dsp3_rev.mbn'.\n", "");
    printf("%-12s --rpm_rev:          RPM image when generate reverse full-FOTA bootloader CWE file from RPM, defaulted to 'rpm_rev.mbn'.\n", "");
    printf("%-12s --part_rev:         partition image when generate reverse full-FOTA bootloader CWE file from partition.\n", "");
    printf("%-12s --sbl1_rev:         SBL1 bootloader image when generate reverse full-FOTA bootloader CWE file from SBL1.\n", "");
    printf("%-12s --sbl2_rev:         SBL2 bootloader image when generate reverse full-FOTA bootloader CWE file from SBL2, defaulted to 'sbl2_rev.mbn'.\n", "");
    printf("%-12s -v:                 version string of output CWE file.\n", "");
    printf("%-12s -i:                 input spk file or input partion nand xml file.\n", "");
    printf("%-12s --lk_cwe:           LK cwe image when do concatenate CWE concatenation, just for mdm9x40.\n", "");
    printf("%-12s --file:             FILE CWE file when do CWE concatenation.\n", "");
    printf("%-12s --cus0:             customer image 0 when generate vortle cwe.\n", "");
    printf("%-12s --cus1:             customer image 1 when generate vortle cwe.\n", "");
    printf("%-12s --cus2:             customer image 2 when generate vortle cwe.\n", "");

    printf("%-12s set to the name(s) of input image.\n", "image name:");
    printf("%-12s set to the name output image.\n", "output cwe file:");
    printf("\n");
    printf("\n");

    puts("Examples:");

    puts("Generate Vortle CWE file:");
    puts("pemtar --LCWE <--pid product_id> [-Z] [-F] [-R] [--framework <image>] [--framework_rev <image>] [--application <image>] [--application_rev <image>]  [--cus0 <image>]  [--cus1 <image>]  [--cus2 <image>] [-v <version>] [-o <cwe file>]");
    puts("pemtar --LCWE --pid 9X15 --application userapp_image -o uapp.cwe");
    puts("pemtar --LCWE --pid 9X15 -Z --framework vortle_image --application userapp_image -o vortle-uapp-z.cwe");
    puts("pemtar --LCWE --pid 9X15 -F -Z --framework vortle_image -o fota-vortle-z.cwe");
    puts("pemtar --LCWE --pid 9X15 -R -Z --framework vortle_image --framework_rev vortle_image_rev -o fota-vortle-reverse.cwe");
    puts("pemtar --LCWE --pid common --framework vortle_image -o vortle.cwe");
    puts("pemtar --LCWE --pid 9XXX --framework vortle_image --cus0 customer0_image --cus1 customer1_image --cus2 customer2_image -o vortle.cwe");
    printf("\n");

    puts("Generate Yocto CWE file:");
    puts("pemtar --YCWE <--pid product_id> [-Z] [-F] [-R] [--lk <image>] [--lk_rev <image>] [--kernel <image>] [--kernel_rev <image>] [--rootfs <image>] [--rootfs_rev <image>] [-v <version>] [-o <cwe file>]");
    puts("pemtar --YCWE --pid 9X15 --lk lk_image --kernel kernel_image --rootfs rootfs_image -o yocto.cwe");
    puts("pemtar --YCWE --pid 9X15 -Z --lk lk_image --kernel kernel_image --rootfs rootfs_image -o yocto-z.cwe");
    puts("pemtar --YCWE --pid 9X15 -F -Z --lk lk_image --kernel kernel_image --rootfs rootfs_image -o fota-yocto-z.cwe");
    puts("pemtar --YCWE --pid 9X15 -R -Z --lk lk_image --lk_rev lk_image_rev -o fota-yocto-reverse-z.cwe");
    puts("pemtar --YCWE --pid 9XXX --kernel kernel_image --rootfs rootfs_image -o yocto.cwe");
    printf("\n");

    puts("Generate application (Vortle+Yocto) CWE file (just for mdm9x15):");
    puts("pemtar --ACWE <--pid product_id> [-Z] [-F] [-R] [--lk <image>] [--lk_rev <image>] [--kernel <image>] [--kernel_rev <image>] [--rootfs <image>] [--rootfs_rev <image>] [--framework <image>] [--framework_rev <image>] [--application <image>] [--application_rev <image>] [-v <version>] [-o <cwe file>]");
    puts("pemtar --ACWE --pid 9X15 --lk lk_image --kernel kernel_image --rootfs rootfs_image --framework vortle_image --application userapp_image -o yocto-vortle.cwe");
    puts("pemtar --ACWE --pid 9X15 -Z --rootfs rootfs_image --framework vortle_image -o rootfs-framework-z.cwe");
    puts("pemtar --ACWE --pid 9X15 -F -Z --lk lk_image --kernel kernel_image -o fota-yocto-z.cwe");
    puts("pemtar --ACWE --pid 9X15 -R -Z --lk lk_image --kernel kernel_image --kernel_rev kernel_image_rev --framework vortle_image --framework_rev vortle_image_rev -o fota-yocto-vortle-reverse-z.cwe");
    printf("\n");

    puts("Generate bootloader CWE file:");
    puts("pemtar --BCWE <--pid product_id> [-Z] [-F] [-R] [--sbl1 <image>] [--sbl1_rev <image>] [--sbl2 <image>] [--sbl2_rev <image>] [--rpm <image>] [--rpm_rev <image>] [--tz <image>] [--lk <image>] [-v <version>] [-o <cwe file>]");
    puts("pemtar --BCWE --pid 9X15 --sbl2 sbl2_image --rpm rpm_image -o boot.cwe");
    puts("pemtar --BCWE --pid 9X15 --part partition_image --sbl1 sbl1_image --sbl2 sbl2_image --rpm rpm_image -o boot_partition_update.cwe");
    puts("pemtar --BCWE --pid 9X15 -F --part partition_image --sbl1 sbl1_image --sbl2 sbl2_image --rpm rpm_image -o fota-boot_partition_update.cwe");
    puts("pemtar --BCWE --pid 9X15 -R --sbl1 sbl1_image --sbl1_rev sbl1_image_rev -o fota-boot-reverse.cwe");
    puts("pemtar --BCWE --pid 9XXX --tz tz_image --sbl1 sbl1_image --rpm rpm_image --lk lk_image -o boot.cwe");
    printf("\n");

    puts("Generate modem CWE file:");
    puts("pemtar --MCWE <--pid product_id> [-Z] [-F] [-R] [--dsp1 <image>] [--dsp1_rev <image>] [--dsp2 <image>] [--dsp2_rev <image>] [--dsp3 <image>] [--dsp3_rev <image>] [-v <version>] [-o <cwe file>]");
    puts("pemtar --MCWE --pid 9X15 -Z --dsp1 dsp1_image --dsp2 dsp2_image --dsp3 dsp3_image -o modem-z.cwe");
    puts("pemtar --MCWE --pid 9X15 -F -Z --dsp1 dsp1_image --dsp2 dsp2_image -o fota-modem-z.cwe");
    puts("pemtar --MCWE --pid 9X15 -Z -R --dsp1 dsp1_image --dsp1_rev dsp1_image_rev --dsp2 dsp2_image --dsp2_rev dsp2_image_rev -o fota-modemz-reverse-z.cwe");
    puts("pemtar --MCWE --pid 9XXX --dsp2 dsp2_image -o modem.cwe");
    printf("\n");

    puts("Concatenate CWE files:");
    puts("pemtar --CONT <--pid product_id> <[[-a <cwe image>]|[-l <cwe image>][-y <cwe image>]] [-m <cwe image>] [-b <cwe image>]>");
    puts("                [--file <cwe image>] [-f <cwe image>] [-v <version>] [-o <[spkg][-boot[z]][-modem[z]][-yocto[z]][-vortle[z]][-file][-fota]>.cwe]");
    puts("pemtar --CONT --pid 9X15 -a yocto-vortle-z.cwe -m modem-z.cwe -b boot.cwe -o spkg-boot-modemz-yoctoz-vortlez.cwe");
    puts("pemtar --CONT --pid 9X15 -a yocto-vortle-z.cwe -m modem-z.cwe -b boot.cwe -f fota.cwe -o foto-boot-modemz-yoctoz-vortlez.cwe");
    puts("pemtar --CONT --pid 9X15 -f fota.cwe -o foto-fota.cwe");
    puts("pemtar --CONT --pid 9X15 -l vortlez.cwe -f full-fota.cwe -o foto-vortle-fota.cwe");
    puts("pemtar --CONT --pid 9X15 -l vortlez.cwe -y yoctoz.cwe -f delta-fota.cwe -o foto-vortle-yocto-fota.cwe");
    puts("pemtar --CONT --pid 9X15 --lf fota-vortle-forward.cwe --yr fota-yocto-forward.cwe --f delta-fota-forward.cwe -o foto-vortle-yocto-fota-forward.cwe");
    puts("pemtar --CONT --pid 9X15 --lr fota-vortle-reverse.cwe --yr fota-yocto-reverse.cwe --fr delta-fota-reverse.cwe -o foto-vortle-yocto-fota-reverse.cwe");
    puts("pemtar --CONT --pid common -v version -b boot.cwe -l vortle.cwe -y yocto.cwe -m modem.cwe -o spkg-boot-modem-yocto-vortle.cwe");
    puts("pemtar --CONT --pid common -v version -b boot.cwe -l vortle.cwe -y yocto.cwe -m modem.cwe --file file.cwe -o spkg-boot-modem-yocto-vortle-file.cwe");
    printf("\n");

    puts("Replace CWE files:");
    puts("pemtar --REPL <--pid product_id> <[-b boot_image> <--lk_cwe lk_image> [-o <boot-replace.cwe>]");
    puts("pemtar --REPL --pid 9XXX -b boot.cwe --lk_cwe lk.cwe -o boot-replace.cwe");
    puts("pemtar --REPL --pid 9XXX -b boot_parti_update.cwe --part_cwe partition.cwe -o boot-replace.cwe");
    printf("\n");
    puts("pemtar --REPL <-i spk_image> <[-l <cwe image>]|[-y <cwe image>]|[-m <cwe image>]|[-b <cwe image>]>");
    puts("                [-o <[boot[z]][-modem[z]][-yocto[z]][-vortle[z]]>.spk]");
    puts("pemtar --REPL -i boot-modem-yocto-vortle-file.spk -b boot.cwe -o boot-modem-yocto-vortle-file-replace.spk");
    puts("pemtar --REPL -i boot-modem-yocto-vortle-file.spk -l vortle.cwe -o boot-modem-yocto-vortle-file-replace.spk");
    puts("pemtar --REPL -i boot-modem-yocto-vortle-file.spk -y yocto.cwe -o boot-modem-yocto-vortle-file-replace.spk");
    puts("pemtar --REPL -i boot-modem-yocto-vortle-file.spk -m modem.cwe -o boot-modem-yocto-vortle-file-replace.spk");
    printf("\n");

    puts("Generate partition nand mbn");
    puts("pemtar --NAND <--pid product_id> <-i inputfile> [-o <outputfile>]");
    puts("pemtar --NAND --pid 9XXX -i partition_nand_tq.xml -o partition.cwe");
    printf("\n");

    puts("Parse CWE file");
    puts("pemtar -P <cwe image>");
    puts("pemtar -P yocto-vortle-z.cwe");
    puts("pemtar --NAND -P boot_partiton_update.cwe");
    printf("\n");

    puts("Parse psb of FOTA CWE file");
    puts("pemtar <-X full-FOTA/delta-FOTA image>");
    puts("pemtar -X full-fota.cwe");
    printf("\n");

    puts("Parse FOTA cwe file");
    puts("pemtar <-x full-FOTA/delta-FOTA image>");
    puts("pemtar -x full-fota.cwe");
    printf("\n");

    puts("Split SPKG into top level components in a new directory");
    puts("pemtar -! spkg.cwe");
    puts("pemtar --splitlevel1 spkg.cwe");
    printf("\n");

    puts("Split SPKG into individual images (level 2 components) in a new directory");
    puts("pemtar -@ spkg.cwe");
    puts("pemtar --splitlevel2 spkg.cwe");
    printf("\n");

    puts("Generate CUSG Image");
    puts("pemtar --CUSG images.hash.bin -o cusg_image.cwe");
    puts("pemtar --pid 9X28/9x40 -c boot-modem-yocto-vortle-file.spk images.hash.bin -o boot-modem-yocto-vortle-file-cusg.spk");
    printf("\n");
}
