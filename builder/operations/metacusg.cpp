// Wrapping of the --META and --CUSG images into CWEs of their own: a 400-byte
// header of type "META" or "CUSG" made by the header generator, followed by
// the image unchanged.
//
// Without a mode option the wrap is the whole run and writes the output file
// (-o, else "meta.cwe" or "cusg.cwe"); the header carries the --pid and -v
// values when given. Beside a mode option it leaves "meta.cwe" and
// "cusg.cwe" in the working directory for --cat to pick up, with the header
// generator's default product and an empty version, and the run goes on.
#include <string>
#include <vector>

#include "builder/operations/metacusg.h"
#include "builder/package/cwe_output.h"
#include "builder/package/operation_inputs.h"
#include "builder/package/temp_files.h"
#include "builder/package/package_header.h"
#include "cwe/common.h"
#include "cwe/file_remove.h"
#include "cwe/input_file.h"
#include "cwe/output_safety.h"

namespace {

struct WrapBlock {
    const char* image;  // the option's value
    const char* type;   // image type, also the label of the tool call
    const char* fixed;  // name of the wrapped file in the working directory
};

// Writes the wrapped image into the output `c` (begun by the caller): the
// image (the file that its name resolves to) read once, then the header
// "hdr IMAGE -OH /tmp/temp.mbn.hdr -IT TYPE" (with the product and version
// only when the wrap is the whole run) made over it as read.
void wrap(const Options& o, const WrapBlock& b, bool alone, CweOutput* c)
{
    CweHeader h;
    h.type = b.type;
    h.product = alone ? o.spPid : nullptr;
    h.version = alone ? o.spVersion : nullptr;
    h.compat = nullptr;
    // The header generator's own test of the image (with its "Get match
    // file" line for a pattern): an image it does not find it refuses before
    // it looks at any option.
    const char* image = b.image;
    if (!FileExist(&image))
        cwe_output_refuse_missing_data(b.image, b.type);
    // Read once; an image too large for the size field is refused before
    // any of it is copied, as the header generator refuses it.
    cwe_output_add_input(c, input_open_packable(FileExistMatch(b.image).c_str(), b.image));
    cwe_output_finish(c, h, b.type);
}

// Removes an earlier file of the output's name.
void remove_old_output(const char* output)
{
    if (FileExist(&output))
        file_remove(FileExistMatch(output).c_str());
}

bool safe_output(const WrapBlock& b, const char* output)
{
    return output_is_safe(output, {b.image, gptmpmbn_hdr});
}

// The wrap as the whole run.
int wrap_alone(Run& run, const WrapBlock& b)
{
    if (run.opt.gpoutput == nullptr)
        run.opt.gpoutput = b.fixed;
    const char* const output = run.opt.gpoutput;
    if (!safe_output(b, output))
        return -22;
    CweOutput c;
    cwe_output_begin(&c, output, b.image, false);
    remove_old_output(output);
    wrap(run.opt, b, true, &c);
    return 0;
}

// The wrap as the first step of another operation.
void wrap_beside(const Run& run, const WrapBlock& b)
{
    CweOutput c;
    cwe_output_begin(&c, b.fixed, b.image, false);
    wrap(run.opt, b, false, &c);
    delete_all_tmp_files(run, TMP_ALL);
}

}  // namespace

int meta_cusg_block(Run& run)
{
    const char* const metaName = "meta.cwe";
    const char* const cusgName = "cusg.cwe";
    const WrapBlock meta{run.opt.spImageName_META, "META", metaName};
    const WrapBlock cusg{run.opt.spImageName_CUSG, "CUSG", cusgName};
    // With both images, the CUSG one reaches no output when the wrap is the
    // run (only the META image is wrapped) and beside --cat (the package
    // takes "meta.cwe"); beside any other mode both are wrapped and left in
    // the working directory, as asked.
    const bool cusgUnused = meta.image != nullptr && cusg.image != nullptr &&
                            (run.opt.siToolFunctions == TOOL_NONE ||
                             run.opt.siToolFunctions == TOOL_CAT);

    if (run.opt.siToolFunctions == TOOL_NONE) {
        // The first given image is the run.
        if (meta.image == nullptr && cusg.image == nullptr)
            return BLOCK_CONTINUE;
        const int status = wrap_alone(run, meta.image != nullptr ? meta : cusg);
        if (status == 0 && cusgUnused)
            report_left_out(cusg.image, "--CUSG", "is not used beside --META");
        return status;
    }

    // Both names are checked before either file is written.
    std::vector<const WrapBlock*> blocks;
    for (const WrapBlock* b : {&meta, &cusg}) {
        if (b->image == nullptr)
            continue;
        if (!safe_output(*b, b->fixed))
            return -22;
        blocks.push_back(b);
    }
    for (const WrapBlock* b : blocks)
        wrap_beside(run, *b);
    if (cusgUnused)
        report_left_out(cusg.image, "--CUSG", "is not used beside --META");
    return BLOCK_CONTINUE;
}
