#!/bin/sh
# Answers a form with what it sent.
printf 'Content-Type: text/html; charset=gb2312\r\n\r\n'
printf '<html><body><p>Received:</p><pre>'
head -c "${CONTENT_LENGTH:-0}" | sed 's/&/\&amp;/g; s/</\&lt;/g'
printf '</pre><p><a href="/form.html">back</a></p></body></html>\n'
