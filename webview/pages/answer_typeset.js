'use strict';

// Code highlighting (highlight.js) and formula typesetting (KaTeX) for blocks that will not change
// any more. The renderer writes each formula's source, escaped, into a span.math-inline,
// span.math-display or div.math-block; fenced code into pre > code, with "language-NAME" when
// the fence names one.

// The bounds of the work one block may cost (about 30 ms for the longest code here).
const highlightLimit = 50000;   // characters of code highlighted at all
const detectLength = 1500;      // characters at the start of unnamed code that the guess reads
const detectRelevance = 4;      // below this score a guess is not trusted and the code stays plain
const formulaLimit = 4000;      // characters of one formula's source

// Guessed among these when a fence names no language (a named one may be any loaded language).
const detectedLanguages = ['bash', 'c', 'cpp', 'csharp', 'css', 'diff', 'go', 'ini', 'java', 'javascript',
    'json', 'kotlin', 'lua', 'makefile', 'markdown', 'objectivec', 'perl', 'php', 'python', 'r', 'ruby',
    'rust', 'scss', 'shell', 'sql', 'swift', 'typescript', 'xml', 'yaml'];

// Formulas can never link, load, add classes, ids, styles or data attributes ("trust" off), nor
// grow without bound (sizes and macro expansion capped); one that does not parse shows its source.
const formulaOptions = {
    throwOnError: false,
    trust: false,
    strict: 'ignore',
    maxSize: 20,
    maxExpand: 500,
    output: 'html',
};

// Whether the grammars and the typesetter have been readied (see warmUp).
let typesetWarm = false;
let typesetting = typeof hljs !== 'undefined' && typeof katex !== 'undefined';

// Switches highlighting and typesetting of later content on or off (for measurements).
function setTypesetting(on) {
    typesetting = (on === true || on === 'true') && typeof hljs !== 'undefined' && typeof katex !== 'undefined';
    return typesetting;
}

function fenceLanguage(code) {
    for (const name of code.classList) {
        if (name.startsWith('language-'))
            return name.substring(9).toLowerCase();
    }
    return '';
}

function highlightCode(code) {
    const text = code.textContent;
    if (text.length > highlightLimit)
        return;
    const named = fenceLanguage(code);
    let result = null;
    if (named) {
        // A name the library does not know is shown plain rather than guessed.
        if (hljs.getLanguage(named))
            result = hljs.highlight(text, {language: named, ignoreIllegals: true});
    } else {
        // Guessing runs every candidate grammar; it reads the start only and the winner does the rest.
        const cut = text.length > detectLength ? text.lastIndexOf('\n', detectLength) : text.length;
        const guess = hljs.highlightAuto(text.substring(0, cut > 0 ? cut : detectLength), detectedLanguages);
        if (guess.language && guess.relevance >= detectRelevance)
            result = cut === text.length ? guess : hljs.highlight(text, {language: guess.language, ignoreIllegals: true});
    }
    if (!result || !result.language)
        return;
    // The library's output escapes the text and adds only spans with classes.
    code.innerHTML = result.value;
    code.classList.add('hljs');
}

function typesetFormula(box, display) {
    const source = box.textContent;
    if (source.length > formulaLimit) {
        box.classList.add('math-error');
        return;
    }
    try {
        katex.render(source, box, Object.assign({displayMode: display}, formulaOptions));
    } catch (e) {
        // Anything else than a parse error (too deep a formula, say) leaves the source as it was.
        box.textContent = source;
        box.classList.add('math-error');
    }
}

// Highlights and typesets what lies under root (an element or a fragment), once.
function typesetBlocks(root) {
    if (!typesetting)
        return;
    for (const code of root.querySelectorAll('pre > code'))
        highlightCode(code);
    for (const box of root.querySelectorAll('span.math-inline, span.math-display, div.math-block'))
        typesetFormula(box, !box.classList.contains('math-inline'));
}

// The grammars compile on first use, all candidates at the first guess (about 150 ms), and their
// expressions run slowly the first few times: here each grammar reads a sample while the page is
// idle, one at a time, so no update pays for all of them at once.
const warmUpCode = 'import x\nfunction f(a, b) {\n  // note\n  return a + "s" * 2;\n}\n<p class="c">t</p>\n';
const warmUpFormula = '\\sum_{i=1}^{n} \\frac{x_i^2}{\\sqrt{y}} \\cdot \\left(a_{ij}\\right) \\text{t}';

function warmUp(pending) {
    requestIdleCallback(function () {
        if (pending.length) {
            hljs.highlight(warmUpCode, {language: pending.shift(), ignoreIllegals: true});
            warmUp(pending);
        } else {
            hljs.highlightAuto(warmUpCode, detectedLanguages);
            katex.renderToString(warmUpFormula, formulaOptions);
            katex.renderToString(warmUpFormula, Object.assign({displayMode: true}, formulaOptions));
            typesetWarm = true;
        }
    }, {timeout: 2000});
}

if (typesetting) {
    hljs.configure({ignoreUnescapedHTML: true, throwUnescapedHTML: false});
    warmUp(detectedLanguages.slice());
}
