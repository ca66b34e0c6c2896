// The commands of the kxbasic guide (TeX/Docs/kxbasic.txt) through Kxweb
// and the installed tth, a small document for each group of the guide:
// none is a command tth does not know, none makes tth give up, and the
// text of each comes through into the HTML file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/RunProgram.h"
#include "tests/util/TestUtil.h"

namespace {

// One row of the table below. The rows fill it by position, so the order of the four members is
// part of the table: a member added in the middle would shift the values of the rows after it. New
// members belong at the end with a default, as absent has, so that the rows already there still
// compile.
struct Group {
  // Goes only into the failure messages. Each group is written to the same group.tex, so neither
  // the file name nor Kxweb's output tells which one went wrong; this label does.
  const char* name;
  // A whole TeX source with C++ escapes, where two backslashes stand for one in the file. Each one
  // ends with \bye, and has a closing phrase just before it or near it, such as "Last words of
  // lists.", which is also listed in kept. Finding that phrase shows that the translation reached
  // the end and did not stop at a command half-way.
  const char* document;
  // Exact bytes, tags and entities included, so a piece can pin down more than its words. In the
  // sections group "1.2&nbsp;Second Detail" inside h3 tags shows the heading level and the count,
  // and "2.1&nbsp;Third Detail" shows that the subsection number starts again after the second
  // \section. An entity written another way, say decimal for hexadecimal, fails although a browser
  // shows the same sign.
  std::vector<const char*> kept;  // pieces of the HTML file
  // What a command would leave behind if it were only half understood: "[(a)]" is a label still in
  // its brackets, "1pt" the thickness of \above set as text, "hfil" glue from the headline. "Turn
  // 3." guards the end of a loop: the counter starts at 0 and is printed before it is raised, so
  // 0, 1 and 2 appear, then 3<3 is false and \repeat stops. The default is an empty list, for
  // groups with nothing to rule out.
  std::vector<const char*> absent = {};  // pieces it must not hold
};

// Neighbouring string literals join into one document, so each TeX line needs its own \n. Some
// literals are split in the middle of a word on purpose: a \x escape takes in every hexadecimal
// digit that follows, so the "e" after \x9F or the "b" after \xBC would become part of the number.
// Closing and reopening the quotes ends the escape there. A "t" after \xA9 is no such digit and
// needs no split. Keep this in mind when adding UTF-8 text.
const Group kGroups[] = {
    {"sections",
     "\\title{A Short Note}\n\\section{Introduction}\n"
     "This note costs \\$5, a 10\\,\\% rise; see page~\\folio.\n"
     "\\subsection{First Detail}\nText of the detail.\n\\subsection{Second Detail}\nMore text.\n"
     "\\section{Results}\n\\subsection{Third Detail}\n"
     "\\beginsection Unnumbered Heading\\par\nText after the heading.\n"
     "\\proclaim Theorem 1. Every statement stands.\\par\nClosing words.\n\\bye\n",
     {"A Short Note", "<h2>1&nbsp;Introduction</h2>", "This note costs $5",
      "<h3>1.1&nbsp;First Detail</h3>", "Text of the detail.", "<h3>1.2&nbsp;Second Detail</h3>",
      "<h2>2&nbsp;Results</h2>", "<h3>2.1&nbsp;Third Detail</h3>", "Unnumbered Heading",
      "Theorem 1.", "Every statement stands.", "Closing words."}},
    {"lists",
     "\\beginlist\n\\item plain entry\n\\item[(a)] labelled entry\n\\item{(b)} braced entry\n"
     "\\itemitem{(i)} deeper entry\n\\endlist\n"
     "\\item{1.} hanging item\n\\itemitem{2.} hanging subitem\n"
     "\\textindent{(c)} indented paragraph\n\\hang\\textindent{(d)} hung paragraph\n"
     "\\narrower narrow paragraph\\par\nLast words of lists.\n\\bye\n",
     {"<li> plain entry", "<li>(a) labelled entry", "(b) braced entry",
      "<li style=\"margin-left:2em\">(i) deeper entry", "hanging item", "hanging subitem",
      "(c)&ensp;indented paragraph", "(d)&ensp;hung paragraph", "narrow paragraph", "Last words of lists."},
     {"item(i)", "[(a)]", "<br />(a)"}},
    {"notes",
     "One\\footnote{*}{Star note text.} here.\nTwo\\footnote*{Second note text.} too.\n"
     "Three\\footnote{$^1$}{Raised note text.} more.\n"
     "Four\\footnote{$^\\dagger$}{Dagger note text.} more.\n"
     "Five\\vfootnote{*}{Only the note text.} more.\n"
     "Six\\note{Numbered note text.} more.\\footstrut\nLast words of notes.\n\\bye\n",
     {"Star note text.", "Second note text.", "<sup>1</sup>", "Raised note text.", "<sup>&#8224;</sup>",
      "Dagger note text.", "Only the note text.", "Numbered note text.", "Five", "Six",
      "Last words of notes."}},
    {"tabs and alignments",
     "Before the tabs.\n\\settabs 4\\columns\n\\+First&Second&Third\\cr\n"
     "\\settabs\\+Sample&Longer sample&\\cr\n\\+Apple&\\hfill\\$4.50&\\cr\n"
     "\\tabalign Pear&Plum\\cr\n\\+Fig&\\cleartabs Date\\cr\nBetween the tables.\n"
     "\\halign{#\\hfil&\\quad#\\hfil\\cr alpha&beta\\cr \\noalign{\\hrule} gamma&delta\\cr\n"
     "\\multispan2 spanning entry\\cr epsilon\\hidewidth&zeta\\cr}\n"
     "\\offinterlineskip\n\\halign{\\strut#\\cr ruled row\\cr}\nLast words of tabs.\n\\bye\n",
     {"First</td>", "Third</td>", "Apple</td>", "$4.50</td>", "Pear</td>", "Plum</td>", "Fig</td>",
      "Date</td>", "Between the tables.", "alpha", "delta", "spanning entry", "zeta", "ruled row",
      "Last words of tabs."}},
    {"fonts and sizes",
     "\\magnification=\\magstep1\n"
     "{\\rm roman} {\\it italic} {\\bf bold} {\\sl slanted} {\\tt typewriter} {\\bi bolditalic}\n"
     "{\\sf sansserif} {\\em emphasis} {\\it if\\/} so {\\tenrm tenrm} {\\tenit tenit} {\\tenbf tenbf}\n"
     "{\\tensl tensl} {\\tentt tentt} {\\sevenrm sevenrm} {\\fiverm fiverm} {\\eightrm eightrm}\n"
     "{\\footnotesize footnotesize} {\\small small} {\\normalsize normalsize} {\\large large}\n"
     "{\\Large Large} {\\LARGE LARGEST} {\\huge huge} \\magstephalf \\magstep0\n"
     "Quotes ``double'' `single' -- en --- em ,,low.\nFormat \\fmtname\\ \\fmtversion, \\today.\n"
     "Signs \\% \\& \\$ \\# \\_ \\{ \\} \\S \\P \\dag \\ddag \\copyright \\pounds \\trademark \\TeX\n"
     "\\dots\\ \\lq one\\rq\\ \\lqq two\\rqq\\ \\endash\\ \\emdash\\ and\\slash or hy\\-phen Mr.\\ Smith "
     "page~7 \\space \\empty \\null\n"
     "\\noindent Flush \\indent indented \\hyphenation{ex-cep-tion} \\showhyphens{words}\n"
     "Last words of fonts.\n\\bye\n",
     {"<i>italic</i>", "<b>bold</b>", "<tt>typewriter</tt>", "<b><i>bolditalic</i></b>", "sansserif",
      "<em>emphasis</em>", "tenrm", "eightrm", "footnotesize", "LARGEST", "huge", "Format kxbasic",
      "1.0", "&#167;", "&#8224;", "&#8225;", "&trade;", "&lsquo;one&rsquo;", "&ldquo;two&rdquo;",
      "&ndash;", "&mdash;", "and/or", "Mr.&nbsp;Smith", "Flush", "indented", "Last words of fonts."}},
    {"accents and UTF-8",
     "Direct: \xC3\xA9, \xC3\xBC, \xC3\xB1, \xC3\x9F, \xC5\x81, \xC5\x91, \xE2\x80\x9Cquotes\xE2\x80\x9D.\n"
     "Commands: \\'e \\`e \\^e \\\"u \\~n \\=a \\.z\n\\u g \\v c \\H o \\r u \\c c \\k a \\d s \\b o\n"
     "\\t{oo} \\v d \\v t \\v l \\v L\n\\ss \\ae \\AE \\oe \\OE \\aa \\AA \\o \\O\n\\l \\L \\i \\j \\v\\j\n"
     "\\uppercase{Stra\xC3\x9F" "e} \\lowercase{\xC3\x89T\xC3\x89} \\uppercase{\xC3\xBC" "ber stra\xC3\x9F" "e}\n"
     "\\expandafter\\def\\csname\\bytesof{gr\xC3\xB6\xC3\x9F" "e}\\endcsname{SIZE}"
     "Value \\csname\\bytesof{gr\xC3\xB6\xC3\x9F" "e}\\endcsname.\nLast words of accents.\n\\bye\n",
     {"\xC3\xA9, \xC3\xBC", "\xE2\x80\x9Cquotes\xE2\x80\x9D", "&#x11F;", "&#x10D;", "&#x151;", "&#x16F;",
      "&#x105;", "&#x1E63;", "o&#x361;o", "&#x10F;", "&#x13D;", "&oelig;", "&OElig;", "&#322;", "&#305;",
      "&#x1F0;", "STRASSE", "\xC3\xA9t\xC3\xA9", "\xC3\x9C" "BER STRASSE", "&#x101;", "Value SIZE.",
      "Last words of accents."},
     {"&#175;", "\xC2\xAF", "bytesof", "\xC3\xBC" "BER"}},
    {"links and pictures",
     "\\href{https://example.org/?page=2#top}{the site}\n\\hypertarget{results}{Results}\n"
     "\\href{#results}{see the results}\n\\hyperlink{results}{see them again}\n"
     "\\centerline{\\hyperlink{results}{centred link}}\n"
     "\\special{html:<a href=\"\\string#results\">}hand link\\special{html:</a>}\n"
     "\\centerline{\\special{psfile=graph.eps}}\n\\centerline{\\special{epsfile=graph.eps scale=0.5}}\n"
     "\\centerline{\\special{epsf=graph.eps width=200}}\n"
     "\\newcount\\secno \\secno=3 \\hypertarget{sec\\the\\secno}{Section three} "
     "\\hyperlink{sec\\the\\secno}{to three}\n"
     "\\vbox to 2in{\\vfil\\hbox to 3in{\\special{psfile=graph.eps}\\hfil}}\n"
     "Last words of links.\n\\bye\n",
     {"<a href=\"https://example.org/?page=2#top\">the site</a>", "<a id=\"results\">Results</a>",
      "<a href=\"#results\">see the results</a>", "<a href=\"#results\">see them again</a>",
      "<a href=\"#results\">centred link</a>", "<a href=\"#results\">hand link</a>",
      "<a id=\"sec3\">Section three</a>", "<a href=\"#sec3\">to three</a>", "Last words of links."}},
    {"maths",
     "\\def\\mycmd#1#2{{#1#2}}\nIn text $x_1^2 + y\\sb1\\sp2$.\n"
     "$$\\alpha \\beta \\gamma \\delta \\zeta \\eta \\theta \\iota \\kappa \\lambda \\mu \\nu \\xi \\pi\n"
     "\\rho \\sigma \\tau \\upsilon \\phi \\chi \\psi \\omega \\epsilon \\varepsilon \\vartheta \\varpi\n"
     "\\varrho \\varsigma \\varphi \\Gamma \\Delta \\Theta \\Lambda \\Xi \\Pi \\Sigma \\Upsilon \\Phi\n"
     "\\Psi \\Omega {\\bf\\Gamma} \\hat A \\bar T$$\nGreek done.\n"
     "$$\\pm \\mp \\times \\div \\cdot \\ast \\star \\circ \\bullet \\bigcirc \\cap \\cup \\uplus\n"
     "\\sqcap \\sqcup \\vee \\wedge \\lor \\land \\setminus \\wr \\diamond \\bigtriangleup\n"
     "\\bigtriangledown \\triangleleft \\triangleright \\oplus \\ominus \\otimes \\oslash \\odot\n"
     "\\dagger \\ddagger \\amalg$$\nOperations done.\n"
     "$$\\le \\ge \\leq \\geq \\ne \\neq \\equiv \\sim \\simeq \\approx \\cong \\asymp \\doteq \\prec\n"
     "\\succ \\preceq \\succeq \\ll \\gg \\subset \\supset \\subseteq \\supseteq \\sqsubseteq\n"
     "\\sqsupseteq \\in \\ni \\owns \\notin \\propto \\vdash \\dashv \\models \\perp \\parallel \\mid\n"
     "\\smile \\frown \\bowtie \\not= \\not\\in f\\colon A\\to B \\relbar\\joinrel\\rightarrow \\Relbar\n"
     "\\lhook\\joinrel\\relbar\\joinrel\\rightarrow \\mapstochar \\Join$$\nRelations done.\n"
     "$$\\leftarrow \\rightarrow \\leftrightarrow \\gets \\to \\Leftarrow \\Rightarrow\n"
     "\\Leftrightarrow \\longleftarrow \\longrightarrow \\longleftrightarrow \\Longleftarrow\n"
     "\\Longrightarrow \\Longleftrightarrow \\iff \\mapsto \\longmapsto \\hookleftarrow\n"
     "\\hookrightarrow \\leftharpoonup \\leftharpoondown \\rightharpoonup \\rightharpoondown\n"
     "\\rightleftharpoons \\uparrow \\downarrow \\Uparrow \\Downarrow \\updownarrow \\Updownarrow\n"
     "\\nearrow \\searrow \\swarrow \\nwarrow$$\nArrows done.\n"
     "$$\\aleph \\hbar \\ell \\wp \\Re \\Im \\imath \\jmath \\hat\\imath \\partial \\nabla \\infty\n"
     "\\prime x' \\emptyset \\surd \\angle \\triangle \\top \\bot \\forall \\exists \\neg \\lnot\n"
     "\\flat \\natural \\sharp \\clubsuit \\diamondsuit \\heartsuit \\spadesuit \\| \\backslash\n"
     "\\ldots \\cdots \\vdots \\ddots \\ldotp \\cdotp$$\nSymbols done, \\mathhexbox221 too.\n"
     "$$\\sum \\prod \\coprod \\int \\oint \\smallint \\bigcap \\bigcup \\bigsqcup \\biguplus\n"
     "\\bigvee \\bigwedge \\bigodot \\bigoplus \\bigotimes \\sum\\limits_1^n \\int\\nolimits_0^1$$\n"
     "Operators done.\n"
     "$$( ) [ ] \\lbrack \\rbrack \\{ \\} \\lbrace \\rbrace \\langle \\rangle \\lfloor \\rfloor\n"
     "\\lceil \\rceil | \\vert \\| \\Vert / \\backslash \\left\\lgroup x \\right\\rgroup\n"
     "\\left\\lmoustache x \\right\\rmoustache \\left\\arrowvert x \\right\\Arrowvert\n"
     "\\left\\bracevert x\\right. \\big( \\Big( \\bigg( \\Bigg( \\bigl( \\bigr) \\Bigl( \\Bigr)\n"
     "\\biggl( \\biggr) \\Biggl( \\Biggr) \\bigm| \\Bigm| \\biggm| \\Biggm|$$\nDelimiters done.\n"
     "$$\\hat x \\check x \\tilde x \\acute x \\grave x \\dot x \\ddot x \\breve x \\bar x \\vec x\n"
     "\\widehat{xyz} \\widetilde{xyz} \\skew4\\hat A \\overline{ab} \\underline{ab}\n"
     "\\overbrace{a+b}^{n} \\underbrace{a+b}_{m} \\overrightarrow{ab} \\overleftarrow{ab}\n"
     "\\sqrt{x} \\root 3\\of{x} {a\\over b} {a\\atop b} {a\\above1pt b} {n\\choose k}\n"
     "{n\\brace k} {n\\brack k} \\buildrel\\rm def\\over= \\mathpalette\\mycmd{x}$$\n"
     "Constructions done, inline $\\root 3\\of{x}$ too.\n"
     "$$\\displaystyle a \\textstyle b \\scriptstyle c \\scriptscriptstyle d \\mit x {\\cal A}\n"
     "{\\oldstyle 1984} \\rm r \\it i \\bf b \\sl s \\tt t \\teni a \\seveni b \\fivei c \\tensy d\n"
     "\\sevensy e \\fivesy f \\tenex g a\\,b\\>c\\;d\\!e$$\nStyles done.\n"
     "$$\\sin \\cos \\tan \\cot \\sec \\csc \\arcsin \\arccos \\arctan \\sinh \\cosh \\tanh \\coth\n"
     "\\exp \\log \\ln \\lg \\arg \\deg \\dim \\hom \\ker \\lim \\limsup \\liminf \\max \\min \\sup\n"
     "\\inf \\det \\gcd \\Pr a\\bmod b a\\equiv b\\pmod{m}$$\nNames done.\n"
     "$$\\eqalign{a&=b+c\\cr d&=e\\cr}$$\n$$\\eqalignno{a&=b&(1)\\cr c&=d&(2)\\cr}$$\n"
     "$$a=b\\eqno(3)$$\n$$a=b\\leqno(3)$$\n$$\\displaylines{first\\cr second\\cr \\quad a\\hfill\\cr}$$\n"
     "$$\\matrix{a&b\\cr c&d\\cr}$$\n$$\\pmatrix{a&b\\cr c&d\\cr}$$\n"
     "$$|x|=\\cases{x&if $x\\ge0$\\cr -x&otherwise\\cr}$$\n$$\\leqalignno{a&=b&(4)\\cr}$$\n"
     "$$\\bordermatrix{&c_1&c_2\\cr r_1&a&b\\cr r_2&c&d\\cr}$$\nLast words of maths.\n\\bye\n",
     {"Greek done.", "&#x228E;", "&#x2213;", "&#x22C6;", "&#x2298;", "Operations done.", "&#x22A2;",
      "&#x2243;", "Relations done.", "&#x21AA;", "&#x2195;", "&#x21D5;", "Arrows done.", "&#x266F;",
      "&#x131;", "Symbols done", "&infin;", "&#x2210;", "Operators done.", "Delimiters done.",
      "Constructions done", "<sup>3</sup>&#8730;x too.", "Styles done.", "Names done.", "otherwise",
      "Last words of maths."},
     {"1pt", "{x}", "updownarrow"}},
    {"page layout",
     "\\line{line text} \\leftline{leftline text} \\rightline{rightline text}\n"
     "\\centerline{centerline text} \\llap{llap text} \\rlap{rlap text}\n"
     "a\\quad b\\qquad c\\enspace d\\enskip e\\thinspace f\\negthinspace g\n"
     "a\\hfill b\\hss c\\hglue 1cm d\\break e\\nobreak f\\allowbreak g\n"
     "\\raggedright \\ttraggedright Ragged words.\n{\\obeylines obeyed line one\nobeyed line two\n}\n"
     "{\\obeyspaces obeyed  spaces} \\frenchspacing \\nonfrenchspacing \\leavevmode Words\\endgraf\n"
     "Next\\endline \\strut strut $\\mathstrut x$ \\hrulefill\\ \\dotfill\\ \\line{Chapter\\dotfill 7}\n"
     "\\rightarrowfill \\leftarrowfill \\upbracefill \\downbracefill\n"
     "\\underbar{underbar text} \\oalign{a\\cr b\\cr} \\ooalign{O\\cr\\hfil/\\hfil\\cr}\n"
     "\\phantom{phantom} \\hphantom{h} \\vphantom{v} \\smash{smashed text}\n"
     "\\smallskip \\medskip \\bigskip \\vskip\\smallskipamount \\vskip\\medskipamount "
     "\\vskip\\bigskipamount\n"
     "\\smallbreak \\medbreak \\bigbreak \\goodbreak \\filbreak\nMiddle of layout.\n"
     "\\eject \\newpage \\supereject \\vfill \\vss \\vglue 1cm \\topglue 1cm\n"
     "\\nointerlineskip \\offinterlineskip \\normalbaselines \\baselineskip=\\normalbaselineskip\n"
     "\\openup 2pt \\raggedbottom \\normalbottom \\listindent=2em \\parindent=1.5em\n"
     "\\hsize=15.5cm \\vsize=23cm \\baselineskip=12pt plus 0.1pt\n"
     "\\footline={\\hfil\\folio\\hfil} \\nopagenumbers \\pageno=3\n\\pageno=-2 \\advancepageno\n"
     "\\topinsert Top insert text.\\endinsert\n"
     "\\midinsert \\centerline{Figure 1: the results} \\endinsert\n"
     "\\pageinsert Page insert text.\\endinsert\nAfter the page commands.\n"
     "\\newcount\\n \\newdimen\\d \\newskip\\s \\newmuskip\\m \\newtoks\\t \\newbox\\b\n"
     "\\newread\\r \\newwrite\\w \\newfam\\f \\newinsert\\i \\newlanguage\\l\n"
     "\\s=3pt plus 1fil \\t={tokens} \\d=2pt\n\\newhelp\\h{help text} \\errhelp=\\h\n"
     "\\newif\\ifdraft \\drafttrue \\ifdraft Drafted.\\fi \\draftfalse\n"
     "\\n=0 \\loop \\advance\\n by 1 \\ifnum\\n<10 \\repeat\nLoop done.\n"
     "\\n=0 \\loop Turn \\the\\n. \\advance\\n by 1 \\ifnum\\n<3 \\repeat\n"
     "\\tracingall \\loggingall \\wlog{log line} \\catcode`\\!=\\active\n"
     "{\\def\\do#1{\\catcode`#1=12 }\\dospecials}\nLast words of layout.\n\\bye\n",
     {"line text", "leftline text", "rightline text", "centerline text", "llap text", "rlap text",
      "Ragged words.", "obeyed line one", "obeyed line two", "Words", "Next", "Chapter",
      "underbar text", "smashed text", "Middle of layout.", "Top insert text.",
      "Figure 1: the results", "Page insert text.", "After the page commands.", "Drafted.",
      "Loop done.", "Turn 0.", "Turn 1.", "Turn 2.", "Last words of layout."},
     {"Turn 3.", "`=13"}},
    {"the log and files written",
     "Shown A\\showbox0 B\\showthe\\count0 C\\showthe\\parindent D\\showlists E\\message{quiet words} "
     "F\\show\\par G.\n"
     "\\newwrite\\toc \\immediate\\openout\\toc=\\jobname.toc\n"
     "\\def\\chapter#1{\\par{\\bf #1}\\par\\immediate\\write\\toc{\\string\\line{#1\\string\\dotfill\\folio}}}\n"
     "\\chapter{First Chapter} Text one.\n\\chapter{Second Chapter} Text two.\n"
     "\\write-1{to the log} \\write16{to the terminal} \\immediate\\closeout\\toc\n"
     "Last words of files.\n\\bye\n",
     {"Shown A", "E", "G.", "First Chapter", "Text one.", "Second Chapter", "Text two.",
      "Last words of files."},
     {"quiet words", "to the log", "to the terminal", "dotfill", "toc"}},
    {"a headline on the first line",
     "\\headline={\\hfil Running Head\\hfil}\nBody text.\n\\bye\n",
     {"Body text."},
     {"hfil"}},
};

// tth's lines that say it did not know a command or gave up.
const char* const kFaults[] = {"Unknown command", "Unknown parameter", "gave up", "crashed",
                               "FATAL", "Fatal", "fatal", "*** WARNING ***"};

// One test walks the whole table. Its checks are EXPECTs, which note a failure and go on, so a
// single run reports the faults of each group rather than stopping at the first. For a group the
// order is fixed: write the source, remove the old HTML, run Kxweb, then judge the exit status,
// the messages and the HTML in turn. A new group needs only a new row in kGroups.
TEST(KxwebGuideTest, EveryGroupOfTheGuidesCommandsTranslates) {
  // Comes before anything is written or run: the pieces looked for below are the work of tth as
  // well as of Kxweb, so without tth the groups would fail one after another and bury the single
  // cause.
  if (!E2E::TranslatorInstalled()) KX_MISSING() << "tth is not installed (Debian package tth)";
  // Both folders serve the whole loop. The program runs in work, where the document lies, and gets
  // home as its home folder, which keeps what it stores there apart from the document and from the
  // real user's settings. Between groups only group.tex is rewritten and group.html removed;
  // anything else a run leaves in either folder is still there for the next one.
  TestUtil::TempDir home, work;
  // Taken by reference, since a copy would duplicate both vectors of the row on each turn.
  for (const Group& g : kGroups) {
    // Replaces the source of the group before. The name also decides the result's name: Kxweb puts
    // the HTML of group.tex into group.html, so the two names must change together.
    TestUtil::WriteFile(work.File("group.tex"), g.document);
    // Kxweb keeps an earlier HTML file when a translation fails. Without this line a failure in
    // "notes" would leave the page of "lists" to be read below, and the messages would show the
    // wrong document. On the first turn there is no such file; remove then reports an error, which
    // is of no interest here.
    std::remove(work.File("group.html").c_str());
    // The bare name group.tex is found because the program starts in work. No file-size limit is
    // passed, unlike in the test of a page cut short, so the long maths page can be written whole.
    E2E::Outcome o = E2E::RunProgram("Kxweb", {"group.tex"}, work.path(), home.path());
    // Catches the runs in which tth gives up, which Kxweb turns into status 1. A zero is not
    // enough by itself: a document with a command unknown to tth still ends with 0 and only a
    // warning, which is why the messages are searched next.
    EXPECT_EQ(o.status, 0) << g.name << "\n" << o.output;
    // The search heeds case, hence three spellings of one word. It covers what the program
    // printed, not the page, so a document that sends text to the terminal, as \write16 and
    // \message do, must not use these words in it.
    for (const char* fault : kFaults)
      EXPECT_EQ(o.output.find(fault), std::string::npos) << g.name << ": " << fault << "\n" << o.output;
    std::string html = TestUtil::ReadFile(work.File("group.html"));
    // Each search starts at the top of the page, so the order of the pieces in the list is free
    // and nothing is said about their order or number in the page. Two equal entries would test
    // the same thing twice.
    for (const char* kept : g.kept)
      EXPECT_NE(html.find(kept), std::string::npos) << g.name << ": " << kept << "\n" << html;
    // An empty page would pass this loop, so it means something only together with the one above,
    // which shows that the text is there. Pieces are sought in the whole file, markup included:
    // "toc" in the group on files rules out the word anywhere, so that group's visible text must
    // not contain it either.
    for (const char* absent : g.absent)
      EXPECT_EQ(html.find(absent), std::string::npos) << g.name << ": " << absent << "\n" << html;
    // No command's name is left in the text (tth shows a command of a
    // formula it does not know by its name, without a word).
    for (size_t at = html.find('\\'); at != std::string::npos; at = html.find('\\', at + 1))
      EXPECT_FALSE(at + 1 < html.size() && std::isalpha(uint8_t(html[at + 1])))
          << g.name << ": " << html.substr(at, 20) << "\n" << html;
  }
}

}  // namespace
