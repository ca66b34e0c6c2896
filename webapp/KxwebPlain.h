// A kxbasic document as tth is given it: tth sets some of the format's
// commands itself, wrongly, and takes no definition of them, so those are
// renamed to commands that the format's definitions for tth (kxbasic.tex
// of the input folders) give, and a few forms tth cannot read are written
// in a form it can. Lines stay where they are, so that tth's line numbers
// are the document's.
#pragma once
#include <string>
#include <string_view>

namespace KxwebPlain {

// The document's text as tth is to read it:
// - signs tth sets wrongly or by name (\mp, \oslash, \simeq, \imath,
//   \star, \updownarrow, \Updownarrow), \catcode, \above, \root,
//   \headline, and the macron accent \= become \kx... commands;
// - \item[label] becomes \kxitem[label], and \itemitem inside
//   \beginlist ... \endlist becomes \kxitemitem;
// - \showthe of a numbered register (\showthe\count0) becomes
//   \kxshowthenumbered 0; \write, \openout and \closeout of a stream
//   number (\write16, \write-1) name \kxnowhere instead;
// - \uppercase and \lowercase of plain text (no command in it) change the
//   case of its UTF-8 letters here;
// - in \csname ... \endcsname, \bytesof{TEXT} is TEXT and every byte
//   beyond ASCII is spelled in letters, since tth's names are of ASCII
//   letters only.
// Comments are left as they are.
std::string ForTtH(std::string_view text);

// Text in upper or lower case: ASCII, Latin-1, Latin Extended-A, Greek
// and Cyrillic letters (German sharp s in upper case is "SS"); other
// characters and bytes that are no UTF-8 stay as they are.
std::string ChangeCase(std::string_view text, bool upper);

}  // namespace KxwebPlain
