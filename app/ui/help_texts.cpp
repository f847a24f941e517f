// The texts of the help window's tabs.
#include <QString>

#include "app/ui/help_window.h"

namespace kestrane {

// Returns the regular-expression tab. The HTML is a UTF-8 raw string literal, so the backslashes
// and quotes in the examples need no escaping, while angle brackets meant as text are written as
// HTML entities. The page first tells the user that the search box is read as a regular expression
// only when the main window's regex box is checked, and as comma-separated keywords otherwise. It
// also says that the case box decides whether ^ and $ mark each line or the whole text, and lists
// the forms it does not support. It then gives one table of common forms and one of
// metacharacters.
QString RegexHelpText() {
  return QString::fromUtf8(R"HTML(
<h2>正则表达式快速入门教程（仅供参考）</h2>
<p>（本正则不支持\U,\u,\l,\L,\&lt;name&gt;表达式）</p>
<p>勾选主界面的“使用正则表达式”后，搜索框里的内容按正则表达式处理，否则按逗号分隔的关键词处理。“区分大小写”同样作用于正则表达式，并且决定 <code>^</code> 和 <code>$</code> 的含义：不区分大小写时它们表示每一行的行首和行尾；
区分大小写时只表示整个文本的开头和结尾，而且不计算长度为零的匹配。<code>.</code> 不匹配换行。汉字和英文字母一样，是一个字符。</p>

<h3>一、常见写法</h3>
<table border="1">
<tr><th>表达式</th><th>说明</th></tr>
<tr><td><code>合同</code></td><td>普通文字就匹配它自己：包含“合同”两个字的文件都会被找到</td></tr>
<tr><td><code>合同|协议</code></td><td>“合同”或“协议”，竖线分隔多个选择</td></tr>
<tr><td><code>第.章</code></td><td>“第”和“章”之间有任意一个字符，如“第一章”“第5章”</td></tr>
<tr><td><code>第\d+章</code></td><td>“第”和“章”之间是一个或多个数字，如“第12章”</td></tr>
<tr><td><code>报告.*?完成</code></td><td>同一行里“报告”后面某处出现“完成”，中间的字越少越好</td></tr>
<tr><td><code>^摘要</code></td><td>以“摘要”开头的行</td></tr>
<tr><td><code>。$</code></td><td>以句号结尾的行</td></tr>
<tr><td><code>colou?r</code></td><td>color 或 colour，问号表示前一个字符可有可无</td></tr>
<tr><td><code>[甲乙丙]方</code></td><td>“甲方”“乙方”或“丙方”，方括号里任选一个字符</td></tr>
<tr><td><code>[^0-9]</code></td><td>任意一个不是数字的字符，方括号里开头的 ^ 表示“除了”</td></tr>
<tr><td><code>\bcat\b</code></td><td>单独的单词 cat，不匹配 category 里的 cat</td></tr>
<tr><td><code>(ab)+</code></td><td>ab、abab、ababab……圆括号把几个字符当作一个整体</td></tr>
<tr><td><code>\d{4}-\d{2}-\d{2}</code></td><td>形如 2024-05-01 的日期</td></tr>
<tr><td><code>(\w)\1</code></td><td>连续两个相同的字符，\1 指第一对圆括号匹配到的内容</td></tr>
<tr><td><code>(?i)pdf</code></td><td>从此处起不区分大小写，pdf、PDF、Pdf 都匹配</td></tr>
<tr><td><code>价格(?=元)</code></td><td>后面紧跟“元”的“价格”，“元”不算在匹配结果里</td></tr>
</table>

<h3>二、元字符一览</h3>
<table border="1">
<tr><th>字符</th><th>含义</th><th>示例</th></tr>
<tr><td><code>\</code></td><td>转义：让后面的特殊字符变成普通字符，或与后面的字母组成特殊含义</td><td><code>\.</code> 匹配句点；<code>\d</code> 匹配数字</td></tr>
<tr><td><code>^</code></td><td>行首</td><td><code>^第</code> 匹配行首的“第”</td></tr>
<tr><td><code>$</code></td><td>行尾</td><td><code>止$</code> 匹配行尾的“止”</td></tr>
<tr><td><code>.</code></td><td>除换行以外的任意一个字符</td><td><code>a.c</code> 匹配 abc、a中c</td></tr>
<tr><td><code>*</code></td><td>前一项出现 0 次或多次</td><td><code>ab*</code> 匹配 a、ab、abbb</td></tr>
<tr><td><code>+</code></td><td>前一项出现 1 次或多次</td><td><code>ab+</code> 匹配 ab、abbb，不匹配 a</td></tr>
<tr><td><code>?</code></td><td>前一项出现 0 次或 1 次；跟在 * + ? {} 后面时表示尽量少匹配</td><td><code>&lt;.+?&gt;</code> 只匹配一个标签</td></tr>
<tr><td><code>{n}</code></td><td>前一项正好出现 n 次</td><td><code>\d{6}</code> 匹配六位数字</td></tr>
<tr><td><code>{n,}</code></td><td>前一项至少出现 n 次</td><td><code>0{3,}</code> 匹配三个及以上的 0</td></tr>
<tr><td><code>{n,m}</code></td><td>前一项出现 n 到 m 次</td><td><code>\d{2,4}</code> 匹配二到四位数字</td></tr>
<tr><td><code>x|y</code></td><td>x 或 y</td><td><code>是|否</code></td></tr>
<tr><td><code>[xyz]</code></td><td>方括号中的任意一个字符</td><td><code>[aeiou]</code> 匹配一个元音字母</td></tr>
<tr><td><code>[^xyz]</code></td><td>不在方括号中的任意一个字符</td><td><code>[^，。]</code> 匹配非逗号非句号</td></tr>
<tr><td><code>[a-z]</code></td><td>某个范围内的任意一个字符</td><td><code>[A-Fa-f0-9]</code> 匹配一个十六进制数字</td></tr>
<tr><td><code>(...)</code></td><td>分组，并记下匹配到的内容</td><td><code>(\d+)年</code></td></tr>
<tr><td><code>(?:...)</code></td><td>只分组，不记下内容</td><td><code>(?:上|下)午</code></td></tr>
<tr><td><code>(?=...)</code></td><td>后面必须跟着……（不计入结果）</td><td><code>\d+(?=%)</code> 匹配百分号前的数字</td></tr>
<tr><td><code>(?!...)</code></td><td>后面不能跟着……</td><td><code>文件(?!夹)</code> 不匹配“文件夹”</td></tr>
<tr><td><code>(?&lt;=...)</code></td><td>前面必须是……（不计入结果）</td><td><code>(?&lt;=￥)\d+</code> 匹配人民币符号后的数字</td></tr>
<tr><td><code>(?&lt;!...)</code></td><td>前面不能是……</td><td><code>(?&lt;!-)\d+</code></td></tr>
<tr><td><code>\1</code> … <code>\9</code></td><td>引用前面第几个分组匹配到的内容</td><td><code>(["'])[^"']*\1</code> 匹配成对引号中的文字</td></tr>
<tr><td><code>\b</code></td><td>单词边界</td><td><code>\bto\b</code></td></tr>
<tr><td><code>\B</code></td><td>非单词边界</td><td><code>\Bing</code> 匹配词中的 ing</td></tr>
<tr><td><code>\d</code></td><td>一个数字</td><td><code>\d\d</code> 匹配两位数字</td></tr>
<tr><td><code>\D</code></td><td>一个非数字字符</td><td></td></tr>
<tr><td><code>\w</code></td><td>一个字母、数字、下划线或汉字</td><td><code>\w+</code> 匹配一串文字</td></tr>
<tr><td><code>\W</code></td><td>\w 以外的字符，例如标点和空格</td><td></td></tr>
<tr><td><code>\s</code></td><td>一个空白字符（空格、制表符、全角空格等）</td><td><code>\s+</code></td></tr>
<tr><td><code>\S</code></td><td>一个非空白字符</td><td></td></tr>
<tr><td><code>\t</code> <code>\r</code> <code>\n</code></td><td>制表符、回车、换行</td><td></td></tr>
<tr><td><code>\xhh</code> <code>\x{hhhh}</code></td><td>按十六进制编码指定字符</td><td><code>\x{4e00}</code> 匹配“一”</td></tr>
<tr><td><code>\p{Han}</code></td><td>一个汉字</td><td><code>\p{Han}{2,4}</code> 匹配二到四个汉字</td></tr>
<tr><td><code>(?i)</code></td><td>其后不区分大小写</td><td><code>(?i)word</code></td></tr>
</table>
<p>要匹配元字符本身（如 <code>. * + ? ( ) [ ] { } | ^ $ \</code>），在它前面加 <code>\</code>。</p>
)HTML");
}

// Returns the common-patterns tab: a two-column table pairing a use with an expression for it. The
// uses include Chinese characters, identity numbers, blank lines, HTML tags, e-mail and web
// addresses, phone and postal numbers, IPv4 addresses, integers, decimals, letter strings and
// dates. The heading marks the table as possibly wrong and for reference only. The closing note
// says that letters match either case while the case box is unchecked, and that \b may need
// removing around numbers that touch Chinese characters.
QString CommonPatternsText() {
  return QString::fromUtf8(R"HTML(
<h2>&lt;&lt;不一定正确，仅供参考&gt;&gt;</h2>
<table border="1">
<tr><th>用途</th><th>表达式</th></tr>
<tr><td>汉字</td><td><code>[\x{4e00}-\x{9fa5}]</code> 或 <code>\p{Han}</code></td></tr>
<tr><td>双字节字符（含汉字、全角符号）</td><td><code>[^\x00-\xff]</code></td></tr>
<tr><td>身份证号（按长度：15位或18位）</td><td><code>\b(\d{15}|\d{17}[\dXx])\b</code></td></tr>
<tr><td>身份证号（18位，检查出生日期）</td><td><code>\b[1-9]\d{5}(18|19|20)\d{2}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\d{3}[\dXx]\b</code></td></tr>
<tr><td>身份证号（15位，检查出生日期）</td><td><code>\b[1-9]\d{7}(0[1-9]|1[0-2])(0[1-9]|[12]\d|3[01])\d{3}\b</code></td></tr>
<tr><td>空白行</td><td><code>^\s*$</code></td></tr>
<tr><td>HTML 标签</td><td><code>&lt;(\w+)[^&gt;]*&gt;.*?&lt;/\1&gt;|&lt;[^&gt;]+/?&gt;</code></td></tr>
<tr><td>行首或行尾的空白</td><td><code>^\s+|\s+$</code></td></tr>
<tr><td>电子邮件地址</td><td><code>[\w.+-]+@[\w-]+(\.[\w-]+)+</code></td></tr>
<tr><td>网址</td><td><code>(https?|ftp)://[^\s"'&lt;&gt;]+</code></td></tr>
<tr><td>帐号（字母开头，5到16位字母、数字、下划线）</td><td><code>\b[a-zA-Z]\w{4,15}\b</code></td></tr>
<tr><td>手机号码</td><td><code>\b1[3-9]\d{9}\b</code></td></tr>
<tr><td>固定电话（如 010-12345678、0571-1234567）</td><td><code>\b0\d{2,3}-?\d{7,8}\b</code></td></tr>
<tr><td>QQ号</td><td><code>\b[1-9]\d{4,10}\b</code></td></tr>
<tr><td>邮政编码</td><td><code>\b[1-9]\d{5}\b</code></td></tr>
<tr><td>IPv4 地址</td><td><code>\b((25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\.){3}(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)\b</code></td></tr>
<tr><td>正整数</td><td><code>\b[1-9]\d*\b</code></td></tr>
<tr><td>负整数</td><td><code>-[1-9]\d*\b</code></td></tr>
<tr><td>整数</td><td><code>-?\b\d+\b</code></td></tr>
<tr><td>非负整数（正整数和 0）</td><td><code>\b\d+\b</code></td></tr>
<tr><td>正浮点数</td><td><code>\b(\d+\.\d*[1-9]\d*|0*[1-9]\d*\.\d+)\b</code></td></tr>
<tr><td>负浮点数</td><td><code>-(\d+\.\d*[1-9]\d*|0*[1-9]\d*\.\d+)\b</code></td></tr>
<tr><td>浮点数</td><td><code>-?\b\d+\.\d+\b</code></td></tr>
<tr><td>英文字母组成的字符串</td><td><code>\b[A-Za-z]+\b</code></td></tr>
<tr><td>大写字母组成的字符串</td><td><code>\b[A-Z]+\b</code></td></tr>
<tr><td>小写字母组成的字符串</td><td><code>\b[a-z]+\b</code></td></tr>
<tr><td>字母和数字组成的字符串</td><td><code>\b[A-Za-z0-9]+\b</code></td></tr>
<tr><td>字母、数字和下划线组成的字符串</td><td><code>\b[A-Za-z0-9_]+\b</code></td></tr>
<tr><td>日期（如 2024-5-1、2024/05/01）</td><td><code>\b\d{4}[-/](0?[1-9]|1[0-2])[-/](0?[1-9]|[12]\d|3[01])\b</code></td></tr>
</table>
<p>以上表达式在“区分大小写”未勾选时，字母不区分大小写。<code>\b</code> 只在字母数字与其他字符之间成立，紧挨着汉字的号码可以去掉 <code>\b</code> 再试。</p>
)HTML");
}

// Returns the usage tab. Its numbered steps follow the main window from top to bottom: the paths
// and the drive and history drop-down, the document types and extra extensions, and the file-name
// mask. They go on to the search options, the search text, and starting and stopping, where Enter
// runs single-threaded. Then come the result grid with its menu, sorting, saving and loading, the
// preview with its counts and Ctrl+F, colour schemes and the options window. A second section
// explains that the file-list cache is a snapshot taken when built, that its types come from the
// options window, that the fast and precise methods differ in how many file attributes they read,
// and that every disk is walked folder by folder.
QString UsageGuideText() {
  return QString::fromUtf8(R"HTML(
<h2>一、简易使用教程</h2>
<ol>
<li>选择要搜索的文件夹：在路径框中输入，或点右侧按钮选择；点路径框的下拉按钮可以选择磁盘或曾经搜索过的路径。多个文件夹之间用英文分号“;”分隔。勾选“同时搜索子目录”时连同下级文件夹一起搜索。</li>
<li>勾选要搜索的文档类型。其他纯文本类型（如 .log、.ini、.cpp）可以勾选最后一个类型框，在旁边的框中填写扩展名，多个扩展名用逗号分隔。</li>
<li>（可选）填写文件名条件，例如 <code>*报告*</code> 只搜索文件名中带“报告”的文件，<code>?</code> 代表一个字符，<code>*</code> 代表任意多个字符。</li>
<li>设置搜索选项：“区分大小写”“使用正则表达式”“多线程”；“仅搜索列表”表示只在当前结果列表中的文件里再搜一次；勾选“建立并使用文件缓存”时从文件列表缓存中取文件，不再遍历文件夹。</li>
<li>在搜索框中输入要找的内容：普通搜索可以输入多个词，用逗号分隔，文件中出现任意一个词即算找到；使用正则表达式时输入表达式，写法见“正则使用帮助”和“常用正则表式”。</li>
<li>点“开始”或在搜索框中按回车开始搜索（回车使用单线程，按钮和“粘贴并搜索”按多线程设置）。搜索中按钮变为“停止”，随时可以中止。</li>
<li>找到的文件逐个列在结果表格中，窗口下方显示已找到、候选和已搜索的文件数；读不出文字的文件记入错误列表，点“错误”按钮查看每个文件的原因。</li>
<li>在结果表格中点右键可以打开文件、打开所在文件夹、复制文件、删除文件或从列表中移除；第一列的勾选框用于批量操作。点表头可以按该列排序，再点一次反向排序。“保存列表”和“调入列表”可以把结果存为文本或 CSV 文件以后再看。</li>
<li>选中一个结果后，右侧预览窗格显示文件的文字并标出所有匹配；上方的计数表列出每个词（或每种匹配结果）出现的次数，双击计数表中的一行跳到该词第一次出现的位置，双击“当前”一列则依次跳到它的下一处；用“上一个”“下一个”逐个查看所有匹配。在预览中按 Ctrl+F 打开查找窗口。</li>
<li>在“选项”按钮旁边的下拉框中可以换界面配色，配色文件放在程序旁边的 styles 文件夹里。</li>
<li>点“选项”打开选项窗口：可以按文件大小、修改时间、创建时间过滤，设置不搜索隐藏文件和不搜索的文件夹，设置文件缓存包含的类型，设置最大线程数，以及把“用“Kestrane”搜索”加入文件管理器的右键菜单。</li>
</ol>

<h2>二、关于建立文件列表缓存</h2>
<p>如果经常在整个磁盘里搜索，每次遍历所有文件夹会花不少时间。勾选主界面的“建立并使用文件缓存”并点旁边的按钮，程序在后台把各磁盘上符合缓存类型的文件路径记录到缓存文件中；以后勾选它搜索时，直接从这个列表中挑出要搜索的文件，省去遍历的时间。</p>
<ul>
<li>缓存只是建立那一刻的文件清单，之后新建、改名或删除的文件不会自动反映出来，需要时请重新建立。</li>
<li>缓存的文件类型在“选项”窗口的“缓存选项”中设置，留空则使用主界面固定的类型；改变类型后原有缓存作废，需要重新建立。</li>
<li>“快速的”方式建立缓存时尽量直接使用目录中记录的信息，少读取每个文件的属性，速度快；“准确的”方式逐个读取文件属性，速度慢一些，但结果更可靠。</li>
<li>所有磁盘（不论 NTFS、FAT 还是 ext4 等）都通过遍历文件夹建立缓存，不读取 NTFS 的更改日志；磁盘上文件很多时请耐心等待状态栏显示“扫描完毕”。</li>
</ul>
)HTML");
}

// Returns the about tab: the program's name and version as a heading, one sentence on what it
// does, the document extensions it reads, and a note that the texts and examples may change and
// should be tried on a few files first.
QString AboutText() {
  return QString::fromUtf8(R"HTML(
<h2>Kestrane3.0</h2>
<p>Kestrane 是一个在文档内容中查找文字的工具：在指定的文件夹或整个磁盘中，找出正文里含有关键词或符合正则表达式的文件。</p>
<p>支持的文档类型：.doc、.docx、.wps、.xls、.xlsx、.ppt、.pptx、.pdf、.rtf、.epub、.html、.txt，以及自行添加的纯文本类型。</p>
<p>界面配色、帮助文字和正则表达式说明均可能随版本调整；表达式示例仅供参考，使用前请先在少量文件上试一试。</p>
)HTML");
}

}  // namespace kestrane
