'use strict';

// The answer viewer: shows rendered answers, with a copy button on every code block.

const content = document.getElementById('content');
const picture = document.getElementById('picture');
const pictureCaption = '绘画结果';
const copyCaption = '复制';
const copiedCaption = '✓ 已复制';
const copyButtons = new WeakMap();

// While an answer streams: finished blocks stay in streamBody, the changing tail is replaced.
let streamBody = null;
let streamTail = null;

// Following: a streaming answer's end stays in view unless the reader has scrolled more than
// followMargin pixels away from it; scrolling back to the end follows again.
const followMargin = 40;
let following = true;
// The scroll position last accounted for: a different one was the reader's doing.
let seenScrollTop = 0;

function codeText(pre) {
    const code = pre.querySelector('code');
    if (code)
        return code.innerText;
    const button = copyButtons.get(pre);
    if (button)
        button.remove();
    const text = pre.innerText;
    if (button)
        pre.appendChild(button);
    return text;
}

function attachCopyButtons() {
    for (const pre of content.querySelectorAll('pre')) {
        if (copyButtons.has(pre))
            continue;
        const button = document.createElement('button');
        button.className = 'copy-btn';
        button.textContent = copyCaption;
        button.addEventListener('click', function (event) {
            event.preventDefault();
            event.stopPropagation();
            if (!event.isTrusted || !bridge)
                return;
            bridge.copyToClipboard(codeText(pre), function (copied) {
                if (!copied)
                    return;
                button.textContent = copiedCaption;
                setTimeout(function () { button.textContent = copyCaption; }, 2000);
            });
        });
        pre.style.position = 'relative';
        pre.appendChild(button);
        copyButtons.set(pre, button);
    }
}

// Remote images wait for the reader: each shows as a placeholder naming its host, and a click on
// one loads that image. Addresses the reader has loaded show at once when the page is redrawn.
const loadImageCaption = '加载图片';
const heldImages = new WeakMap();
const loadedAddresses = new Set();

function remoteAddress(text) {
    let address;
    try {
        address = new URL(text, document.baseURI);
    } catch (e) {
        return null;
    }
    return address.protocol === 'http:' || address.protocol === 'https:' ? address : null;
}

// A placeholder shows this many characters of an image's description, then an ellipsis.
const placeholderAltLength = 40;
// Marks that reorder or hide text around them: a description cannot turn the host round.
const bidiControls = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

function shortDescription(text) {
    const characters = Array.from(text.replace(bidiControls, '').replace(/\s+/g, ' ').trim());
    if (characters.length <= placeholderAltLength)
        return characters.join('');
    return characters.slice(0, placeholderAltLength).join('') + '…';
}

// The real host comes first, in an element of its own (a button inherits no font or colour from the
// answer around it, and .remote-image sets its direction); the description follows, cut short.
function placeholderFor(image, address) {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = 'remote-image';
    button.title = address.href;
    const host = document.createElement('span');
    host.className = 'remote-image-host';
    host.textContent = '图片来自 ' + address.host;
    button.appendChild(host);
    const description = shortDescription(image.alt);
    if (description) {
        const alt = document.createElement('span');
        alt.className = 'remote-image-alt';
        alt.textContent = description;
        button.append(' · ', alt);
    }
    button.append(' · ' + loadImageCaption);
    heldImages.set(button, { image: image, address: address.href });
    return button;
}

// Nothing under root may fetch from elsewhere: remote image addresses move out of src into a
// placeholder, and other attributes that name resources go.
function holdRemoteImages(root) {
    for (const element of root.querySelectorAll('[srcset], [background], [poster], [style*="url(" i]')) {
        for (const name of ['srcset', 'background', 'poster', 'style'])
            element.removeAttribute(name);
    }
    for (const image of root.querySelectorAll('img')) {
        const source = image.getAttribute('src');
        if (source !== null && remoteAddress(source)) {
            image.setAttribute('data-remote-src', source);
            image.removeAttribute('src');
        }
        const held = image.getAttribute('data-remote-src');
        if (held === null)
            continue;
        image.removeAttribute('data-remote-src');
        const address = remoteAddress(held);
        if (!address)
            continue;
        if (loadedAddresses.has(address.href))
            image.src = address.href;
        else
            image.replaceWith(placeholderFor(image, address));
    }
}

// Registered before the link guard, so a placeholder inside a link loads its image instead.
document.addEventListener('click', function (event) {
    const button = event.target instanceof Element ? event.target.closest('button.remote-image') : null;
    const held = button ? heldImages.get(button) : undefined;
    if (!held)
        return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (!event.isTrusted)
        return;
    heldImages.delete(button);
    loadedAddresses.add(held.address);
    held.image.src = held.address;
    button.replaceWith(held.image);
}, true);

// Parsed as the children of a div, as setContent's markup is: markup that reads differently at the
// start of a template (table parts, say) cannot make the streamed page differ from the whole one.
// The div belongs to a document without a window, so nothing it names loads before
// holdRemoteImages has seen it.
const inertDocument = document.implementation.createHTMLDocument('');

function parseFragment(html) {
    const box = inertDocument.createElement('div');
    box.innerHTML = html;
    holdRemoteImages(box);
    const fragment = document.createDocumentFragment();
    while (box.firstChild)
        fragment.appendChild(document.adoptNode(box.firstChild));
    return fragment;
}

function setContent(encoded) {
    beginAnswer();
    streamBody = null;
    streamTail = null;
    content.replaceChildren(parseFragment(atobUtf8(encoded)));
    typesetBlocks(content);
    attachCopyButtons();
}

// head: the document's style; stable: finished blocks to append; tail: the blocks after them.
// Finished blocks are highlighted and typeset once, before they join the page; the tail only when
// the answer is complete.
function updateContent(reset, head, stable, tail, complete) {
    if (reset || !streamTail || !streamTail.isConnected) {
        beginAnswer();
        content.replaceChildren(parseFragment(atobUtf8(head)));
        streamBody = document.createElement('div');
        streamTail = document.createElement('div');
        streamTail.className = 'stream-tail';
        streamBody.appendChild(streamTail);
        content.appendChild(streamBody);
    }
    if (stable) {
        const finished = parseFragment(atobUtf8(stable));
        typesetBlocks(finished);
        streamBody.insertBefore(finished, streamTail);
    }
    const rest = parseFragment(atobUtf8(tail));
    if (complete === true)
        typesetBlocks(rest);
    streamTail.replaceChildren(rest);
    attachCopyButtons();
}

function appendContent(encoded) {
    content.appendChild(parseFragment(atobUtf8(encoded)));
    window.scrollTo(0, document.body.scrollHeight);
}

function clearContent() {
    beginAnswer();
    streamBody = null;
    streamTail = null;
    content.innerHTML = '';
    picture.replaceChildren();
    loadedAddresses.clear();
    following = true;
    window.scrollTo(0, 0);
    seenScrollTop = scroller().scrollTop;
}

function scroller() {
    return document.scrollingElement || document.documentElement;
}

// Before an update changes the page: whether the reader has left the end, or come back to it.
function beginUpdate(followAgain) {
    if (followAgain) {
        following = true;
        return;
    }
    const root = scroller();
    if (root.scrollTop === seenScrollTop)
        return;
    seenScrollTop = root.scrollTop;
    following = root.scrollHeight - root.clientHeight - root.scrollTop <= followMargin;
}

// After an update: 'top' shows a new answer from its start, 'follow' shows a streaming answer's end
// while following, 'keep' leaves the position alone.
function endUpdate(placement) {
    if (placement === 'top')
        window.scrollTo(0, 0);
    else if (placement === 'follow' && following)
        window.scrollTo(0, scroller().scrollHeight);
    else
        return;
    seenScrollTop = scroller().scrollTop;
}

// The picture under the answer: an http or https address or a base64 data address of a raster
// picture (Base64 of its UTF-8), or none.
function setPicture(encoded) {
    picture.replaceChildren();
    const text = atobUtf8(encoded);
    let source;
    if (/^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+\/]*={0,2}$/.test(text)) {
        source = text;
    } else {
        let address;
        try {
            address = new URL(text);
        } catch (e) {
            return;
        }
        if (address.protocol !== 'http:' && address.protocol !== 'https:')
            return;
        source = address.href;
    }
    const image = document.createElement('img');
    image.alt = pictureCaption;
    image.src = source;
    picture.appendChild(image);
}

function scrollToBottom() {
    window.scrollTo(0, document.body.scrollHeight);
}

guardLinks();
guardDrops(false);
connectBridge(function (b) { b.onAnswerReady(); });
