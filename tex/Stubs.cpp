#include "tex/TeX.h"
#include "tex/TeXPrint.h"
#include "tex/TeXSyntax.h"
namespace TeXSyntax { void getxtoken() { gettoken(); } }
namespace TeXPrint { void printcmdchr(int32_t, integer) {} void printmeaning() {} }
namespace TeX { void initprim() {} }
