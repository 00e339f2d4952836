'use strict';

// The question editor: an editable element whose HTML the host reads and writes through the bridge.

const editor = document.getElementById('editor');
const draftDelayMs = 300;
let draftTimer = 0;
let composing = false;

function getContent() {
    if (bridge)
        bridge.receiveContent(editor.innerHTML);
}

// Stored HTML may come from an imported file: keep text, line breaks, images and harmless markup,
// drop anything that could run or load something.
const removedElements = new Set([
    'SCRIPT', 'NOSCRIPT', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED', 'APPLET', 'BASE', 'LINK', 'META',
    'STYLE', 'FORM', 'TEMPLATE', 'SVG', 'MATH', 'AUDIO', 'VIDEO', 'SOURCE', 'TRACK', 'PORTAL'
]);
const addressAttributes = new Set(['href', 'src', 'xlink:href', 'action', 'formaction', 'poster', 'background',
    'data', 'srcset', 'ping', 'lowsrc', 'dynsrc', 'longdesc', 'cite', 'manifest']);
// Attributes that size, hide or take over an element, or change how a click on it is handled.
const layoutAttributes = new Set(['width', 'height', 'hidden', 'contenteditable', 'draggable', 'tabindex',
    'autofocus']);

function isHarmlessAddress(name, value) {
    const address = String(value).replace(/[\u0000-\u0020\u007f-\u009f]/g, '').toLowerCase();
    const scheme = /^([a-z][a-z0-9+.-]*):/.exec(address);
    if (!scheme)
        return name !== 'srcset';
    if (scheme[1] === 'http' || scheme[1] === 'https')
        return name === 'href' || name === 'src';
    if (scheme[1] === 'data')
        return name === 'src' && address.startsWith('data:image/');
    return scheme[1] === 'mailto' && name === 'href';
}

// Inline styles may change how text looks and nothing else: no property that places, sizes, hides,
// fades, transforms or stacks a box, or changes what a click hits. Values are the browser's own
// serialisation of each longhand, so shorthands such as "font" or "inset" arrive taken apart.
const opaqueColour = /^(#[0-9a-f]{3}|#[0-9a-f]{6}|rgb\(\d{1,3}, \d{1,3}, \d{1,3}\)|[a-z]+)$/i;
function isOpaqueColour(value) {
    return opaqueColour.test(value) && value.toLowerCase() !== 'transparent';
}
// Absolute sizes only (relative ones compound through nesting), between 8 and 48 pixels: the
// sizes <font size=1> to <font size=7> give.
function isReadableFontSize(value) {
    if (/^(xx-small|x-small|small|medium|large|x-large|xx-large|xxx-large)$/.test(value))
        return true;
    const size = /^(\d+(?:\.\d+)?)(px|pt|rem)$/.exec(value);
    if (!size)
        return false;
    const pixels = Number(size[1]) * {px: 1, pt: 4 / 3, rem: 16}[size[2]];
    return pixels >= 8 && pixels <= 48;
}
const allowedStyles = {
    'color': isOpaqueColour,
    'background-color': isOpaqueColour,
    'font-weight': value => /^(normal|bold|bolder|lighter|[1-9]00)$/.test(value),
    'font-style': value => /^(normal|italic|oblique)$/.test(value),
    'font-size': isReadableFontSize,
    'font-family': value => /^[^():;\\/<>{}@!]{1,200}$/.test(value),
    'text-decoration-line': value => /^(none|(underline|overline|line-through)( (underline|overline|line-through))*)$/
        .test(value),
    'text-decoration-style': value => /^(solid|double|dotted|dashed|wavy)$/.test(value),
    'text-decoration-color': isOpaqueColour,
    'text-align': value => /^(left|right|center|justify|start|end)$/.test(value),
    // The editor's own table rows keep their tabs with it.
    'white-space': value => /^(normal|pre|pre-wrap|pre-line|nowrap)$/.test(value),
};
const inheritedOrInitial = /^(inherit|initial|unset|revert)$/;

function keptStyle(declarations) {
    const kept = [];
    for (let i = 0; i < declarations.length; ++i) {
        const name = declarations[i];
        const value = declarations.getPropertyValue(name).trim();
        const allowed = allowedStyles[name];
        if (allowed && (inheritedOrInitial.test(value) || allowed(value)))
            kept.push(name + ': ' + value + ';');
    }
    return kept.join(' ');
}

function cleanStyle(element) {
    if (!element.hasAttribute('style'))
        return;
    const kept = element.style ? keptStyle(element.style) : '';
    if (!kept)
        element.removeAttribute('style');
    else if (element.getAttribute('style') !== kept)
        element.setAttribute('style', kept);
}

function elementsOf(root) {
    const elements = root.nodeType === Node.ELEMENT_NODE ? [root] : [];
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode())
        elements.push(node);
    return elements;
}

function cleanFragment(root) {
    for (const node of elementsOf(root)) {
        if (removedElements.has(node.nodeName.toUpperCase())) {
            node.remove();
            continue;
        }
        for (const attribute of Array.from(node.attributes)) {
            const name = attribute.name.toLowerCase();
            if (name.startsWith('on') || name === 'srcdoc' || layoutAttributes.has(name)
                || addressAttributes.has(name) && !isHarmlessAddress(name, attribute.value))
                node.removeAttribute(attribute.name);
        }
        cleanStyle(node);
    }
    return root;
}

// Markup reaches the editor by other roads too (a drop, the browser's own editing): whatever
// arrives keeps only the styles above, and no style sheet, before anything is drawn.
const styleGuard = new MutationObserver(function (records) {
    for (const record of records) {
        if (record.type === 'attributes') {
            if (record.target !== editor)
                cleanStyle(record.target);
            continue;
        }
        for (const added of record.addedNodes) {
            for (const node of elementsOf(added)) {
                if (node.nodeName.toUpperCase() === 'STYLE')
                    node.remove();
                else
                    cleanStyle(node);
            }
        }
    }
    styleGuard.takeRecords(); // the guard's own changes
});
styleGuard.observe(editor, {subtree: true, childList: true, attributes: true, attributeFilter: ['style']});

function setContent(encoded) {
    const template = document.createElement('template');
    template.innerHTML = atobUtf8(encoded);
    editor.replaceChildren(cleanFragment(template.content));
}

function clearContent() {
    editor.innerHTML = '';
}

function placeCaretAfter(node) {
    const selection = window.getSelection();
    const range = document.createRange();
    range.setStartAfter(node);
    range.collapse(true);
    selection.removeAllRanges();
    selection.addRange(range);
    editor.focus();
}

function insertLineBreak() {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0)
        return;
    const range = selection.getRangeAt(0);
    range.deleteContents();
    const lineBreak = document.createElement('br');
    range.insertNode(lineBreak);
    // Inserting into a text node at its end leaves an empty text node behind the break: it shows
    // nothing, so it does not count as something after the break.
    let next = lineBreak.nextSibling;
    while (next && next.nodeType === Node.TEXT_NODE && next.data === '') {
        const empty = next;
        next = next.nextSibling;
        empty.remove();
    }
    // A trailing line break alone is not shown, so the caret would not move to the new line.
    if (!next)
        lineBreak.parentNode.appendChild(document.createElement('br'));
    placeCaretAfter(lineBreak);
}

function makeImage(dataUri) {
    const image = document.createElement('img');
    image.src = dataUri;
    image.className = 'image-preview';
    return image;
}

function insertImage(dataUri) {
    const image = makeImage(dataUri);
    const selection = window.getSelection();
    if (selection && selection.rangeCount > 0 && !selection.getRangeAt(0).collapsed) {
        const range = selection.getRangeAt(0);
        range.deleteContents();
        range.insertNode(image);
    } else {
        editor.appendChild(image);
    }
    placeCaretAfter(image);
}

function pushDraft() {
    clearTimeout(draftTimer);
    draftTimer = 0;
    if (bridge)
        bridge.onDraftChanged(editor.innerHTML);
}

document.addEventListener('compositionstart', function () { composing = true; }, true);
document.addEventListener('compositionend', function () { composing = false; }, true);

document.addEventListener('keydown', function (event) {
    if (event.key !== 'Enter')
        return;
    // While an input method composes, Enter belongs to it (it commits the text): no line break, no send.
    if (event.keyCode === 229)
        return;
    if (event.isComposing || composing) {
        event.preventDefault();
        return;
    }
    if (event.ctrlKey) {
        event.preventDefault();
        if (bridge)
            bridge.onSendMessage();
        return;
    }
    if (event.altKey || event.metaKey)
        return;
    event.preventDefault();
    insertLineBreak();
});

editor.addEventListener('paste', function (event) {
    const data = event.clipboardData;
    if (!data)
        return;
    for (const item of Array.from(data.items)) {
        if (item.type.startsWith('image')) {
            event.preventDefault();
            const file = item.getAsFile();
            if (!file)
                continue;
            const reader = new FileReader();
            reader.onload = function () { editor.appendChild(makeImage(reader.result)); };
            reader.readAsDataURL(file);
            continue;
        }
        event.preventDefault();
        const text = escapeHtmlText(data.getData('text/plain')).replace(/\r\n|\n|\r/g, '<br>');
        document.execCommand('insertHTML', false, text);
        break;
    }
});

editor.addEventListener('input', function () {
    clearTimeout(draftTimer);
    draftTimer = setTimeout(pushDraft, draftDelayMs);
});
editor.addEventListener('blur', pushDraft);

// A click on a link only places the caret: nothing opens from the editor, whatever the button.
function keepLinksInPlace() {
    const refuse = function (event) {
        if (event.target instanceof Element && event.target.closest('a, area'))
            event.preventDefault();
    };
    document.addEventListener('click', refuse, true);
    document.addEventListener('auxclick', refuse, true);
}

keepLinksInPlace();
guardDrops(true);
connectBridge(function (b) { b.onEditorReady(); });
