// The steps of a GENEPOP conversion in order, every fault turned into one
// message.
#include "genepop_conversion.h"

#include <new>

#include "genepop.h"
#include "input_shape.h"
#include "text_encoding.h"

namespace genepop_conversion {

// Runs one conversion from input text to finished Result: refuse wide encodings, tally the
// genotypes, plan what is written, then build messages, missing-data table and data file from the
// same plan. Faults of the reader, exceeded limits and failed allocations are caught here and
// rethrown as Failure with the file name in front, so a caller handles one type. No Result is
// returned unless the steps all succeed.
Result convert_text(std::string text, const std::string &name,
                    const pelmor_file::Options &options) {
  // To the reader such text is NULs between characters: "no Pop line".
  if (const auto wide = text_encoding::wide_encoding(text))
    throw Failure((name == "-" ? std::string("the standard input ") : name + ": ") +
                  text_encoding::conversion_advice(*wide, name, "pelmor-genepop"));
  try {
    const genepop::Genotypes data = genepop::read_genepop(text);
    // The tallies hold their own strings and numbers, so nothing points into the text any more.
    // Assigning a new string gives the buffer back, where clear() would keep its capacity.
    text = std::string();
    const pelmor_file::Plan plan = pelmor_file::plan_conversion(data, options);
    Result result;
    for (const std::string &note : pelmor_file::notes(data, plan))
      result.messages.push_back("note: " + note);
    for (const std::string &rename : plan.renamed) result.messages.push_back("warning: " + rename);
    const std::vector<missing::Row> rows = pelmor_file::missing_rows(data, plan);
    result.missing = missing::table_text(rows, "loci");
    result.costliest = missing::costliest(rows, data.loci.size(), "loci");
    result.data = pelmor_file::write_pelmor(data, plan, name == "-" ? "(standard input)" : name);
    return result;
  } catch (const genepop::Input_error &error) {
    // The reader throws before the text is emptied above, so the whole input is still here to be
    // tested.
    if (input_shape::looks_like_vcf(text))
      throw Failure(name +
                    ": is a VCF file, not a GENEPOP file: pelmor-vcf --popmap MAP converts it, and "
                    "pelmor-run --popmap MAP reads it as it is");
    throw Failure(name + ": " + genepop::describe(error));
  } catch (const pelmor_file::Limit_error &error) {
    throw Failure(name + ": " + error.what());
  } catch (const std::bad_alloc &) {
    throw Failure(name + ": not enough memory to convert the file");
  }
}

}  // namespace genepop_conversion
