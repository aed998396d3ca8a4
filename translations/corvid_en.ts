<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>corvid</name>
    <message>
        <source>确定</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>覆盖</source>
        <translation>Overwrite</translation>
    </message>
    <message>
        <source>不载入</source>
        <translation>Don't Load</translation>
    </message>
    <message>
        <source>保留两者</source>
        <translation>Keep Both</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>%1（1 个实例）</source>
        <translation>%1 (1 instance)</translation>
    </message>
    <message>
        <source>文件太大，无法打开：%1（%2字节，最多%3字节）</source>
        <translation>The file is too large to open: %1 (%2 bytes, at most %3 bytes)</translation>
    </message>
    <message>
        <source>%1（%2 m）</source>
        <translation>%1 (%2 m)</translation>
    </message>
    <message>
        <source>%1（%2 个实例）</source>
        <translation>%1 (%2 instances)</translation>
    </message>
    <message>
        <source>&lt;不同&gt;</source>
        <translation>&lt;varies&gt;</translation>
    </message>
    <message>
        <source>[内建]</source>
        <translation>[in-place]</translation>
    </message>
    <message>
        <source>“%1”有未保存的修改，未关闭</source>
        <translation>"%1" has unsaved changes and stays open</translation>
    </message>
    <message>
        <source>“%1”现在不能运行</source>
        <translation>"%1" cannot run now</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>保存失败：%1</source>
        <translation>Saving failed: %1</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>关闭项目</source>
        <translation>Close Project</translation>
    </message>
    <message>
        <source>其他</source>
        <translation>Other</translation>
    </message>
    <message>
        <source>内建族：在项目中就地编辑</source>
        <translation>In-place family: edited in the project</translation>
    </message>
    <message>
        <source>创建</source>
        <translation>Create</translation>
    </message>
    <message>
        <source>参数</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>另存为</source>
        <translation>Save As</translation>
    </message>
    <message>
        <source>另存为...</source>
        <translation>Save As...</translation>
    </message>
    <message>
        <source>只读</source>
        <translation>Read-only</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>命令(&amp;C)</source>
        <translation>&amp;Commands</translation>
    </message>
    <message>
        <source>在位编辑</source>
        <translation>Edit In Place</translation>
    </message>
    <message>
        <source>在新的构件编辑器中编辑族</source>
        <translation>Edit Family in a New Family Editor</translation>
    </message>
    <message>
        <source>属性</source>
        <translation>Properties</translation>
    </message>
    <message>
        <source>已载入 %1</source>
        <translation>Loaded %1</translation>
    </message>
    <message>
        <source>已选择 %1 个</source>
        <translation>%1 selected</translation>
    </message>
    <message>
        <source>已选择 %1 个: %2</source>
        <translation>%1 selected: %2</translation>
    </message>
    <message>
        <source>所选构件没有共同的属性</source>
        <translation>The selected elements share no properties</translation>
    </message>
    <message>
        <source>打开...</source>
        <translation>Open...</translation>
    </message>
    <message>
        <source>打开文件</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>打开族文件</source>
        <translation>Open Family File</translation>
    </message>
    <message>
        <source>打开项目</source>
        <translation>Open Project</translation>
    </message>
    <message>
        <source>撤销</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>撤销 %1</source>
        <translation>Undo %1</translation>
    </message>
    <message>
        <source>文件(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>新建内建族</source>
        <translation>New In-Place Family</translation>
    </message>
    <message>
        <source>新建压顶族文档</source>
        <translation>New Coping Family Document</translation>
    </message>
    <message>
        <source>新建散水族文档</source>
        <translation>New Apron Family Document</translation>
    </message>
    <message>
        <source>新建族</source>
        <translation>New Family</translation>
    </message>
    <message>
        <source>新建族文档</source>
        <translation>New Family Document</translation>
    </message>
    <message>
        <source>新建线式族文档</source>
        <translation>New Line Family Document</translation>
    </message>
    <message>
        <source>族</source>
        <translation>Family</translation>
    </message>
    <message>
        <source>族命令</source>
        <translation>Family Commands</translation>
    </message>
    <message>
        <source>族文件“%1”已存在，请换一个名称。</source>
        <translation>The family file "%1" exists already; please choose another name.</translation>
    </message>
    <message>
        <source>族文档</source>
        <translation>Family Documents</translation>
    </message>
    <message>
        <source>族编辑</source>
        <translation>Family Editing</translation>
    </message>
    <message>
        <source>无</source>
        <translation>None</translation>
    </message>
    <message>
        <source>无法创建族文档：族文件夹“%1”可被其他用户访问，为安全起见未使用。请把它的权限改为仅本人可访问后重试。</source>
        <translation>The family document could not be created: the family folder “%1” can be read by other users and is not used, to be safe. Make it accessible to you only and try again.</translation>
    </message>
    <message>
        <source>无法创建族文档：族文件夹“%1”属于其他用户，未使用。</source>
        <translation>The family document could not be created: the family folder “%1” belongs to another user and is not used.</translation>
    </message>
    <message>
        <source>无法创建族文档：族文件夹“%1”是符号链接，为安全起见未使用。</source>
        <translation>The family document could not be created: the family folder “%1” is a symbolic link and is not used, to be safe.</translation>
    </message>
    <message>
        <source>无法创建族文档：“%1”不是文件夹。</source>
        <translation>The family document could not be created: “%1” is not a folder.</translation>
    </message>
    <message>
        <source>无法创建族文档：无法创建族文件夹“%1”。</source>
        <translation>The family document could not be created: the family folder “%1” could not be created.</translation>
    </message>
    <message>
        <source>无法创建族文档：无法写入“%1”。</source>
        <translation>The family document could not be created: “%1” could not be written.</translation>
    </message>
    <message>
        <source>无法在构件编辑器中打开族文档，它已保存在%1。</source>
        <translation>The family document could not be opened in the family editor; it was saved as %1.</translation>
    </message>
    <message>
        <source>无法打开项目“%1”：
%2</source>
        <translation>Cannot open the project "%1":
%2</translation>
    </message>
    <message>
        <source>未保存的修改</source>
        <translation>Unsaved Changes</translation>
    </message>
    <message>
        <source>未选择构件</source>
        <translation>Nothing selected</translation>
    </message>
    <message>
        <source>标识</source>
        <translation>Identity</translation>
    </message>
    <message>
        <source>标高</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>正在启动构件编辑器…</source>
        <translation>Starting the family editor…</translation>
    </message>
    <message>
        <source>窗口(&amp;W)</source>
        <translation>&amp;Window</translation>
    </message>
    <message>
        <source>类别</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>类型参数</source>
        <translation>Type Parameters</translation>
    </message>
    <message>
        <source>编辑(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>编辑族</source>
        <translation>Edit Family</translation>
    </message>
    <message>
        <source>缩放到适合</source>
        <translation>Zoom to Fit</translation>
    </message>
    <message>
        <source>自定义截面承台</source>
        <translation>Custom-Profile Pile Cap</translation>
    </message>
    <message>
        <source>自定义截面独立基础</source>
        <translation>Custom-Profile Independent Foundation</translation>
    </message>
    <message>
        <source>自定义截面线式构件</source>
        <translation>Custom-Profile Line Component</translation>
    </message>
    <message>
        <source>视图</source>
        <translation>Views</translation>
    </message>
    <message>
        <source>视图(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>视图：%1</source>
        <translation>View: %1</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>重做</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>重做 %1</source>
        <translation>Redo %1</translation>
    </message>
    <message>
        <source>项目“%1”有未保存的修改。是否在关闭前保存？</source>
        <translation>The project "%1" has unsaved changes. Save them before closing?</translation>
    </message>
    <message>
        <source>项目浏览器</source>
        <translation>Project Browser</translation>
    </message>
    <message>
        <source>是</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>否</source>
        <translation>No</translation>
    </message>
    <message>
        <source>“%1”没有执行任何操作</source>
        <translation>"%1" did nothing</translation>
    </message>
    <message>
        <source>“%1”没有执行：请先选中一个构件</source>
        <translation>"%1" did not run: select one component first</translation>
    </message>
    <message>
        <source>请先选中一个构件</source>
        <translation>Select one component first</translation>
    </message>
    <message>
        <source>“%1”未完成：%2</source>
        <translation>"%1" did not complete: %2</translation>
    </message>
    <message>
        <source>“%1”已撤回，项目未改变</source>
        <translation>"%1" was rolled back; the project is unchanged</translation>
    </message>
    <message>
        <source>已取消“%1”</source>
        <translation>Cancelled "%1"</translation>
    </message>
    <message>
        <source>已完成“%1”</source>
        <translation>Done: "%1"</translation>
    </message>
    <message>
        <source>“%1”未完成：构件编辑器没有收到消息</source>
        <translation>"%1" did not complete: the family editor did not receive the message</translation>
    </message>
    <message>
        <source>“%1”：构件编辑器已启动，编辑中</source>
        <translation>"%1": the family editor is running, editing</translation>
    </message>
    <message>
        <source>“%1”已交给构件编辑器</source>
        <translation>"%1" was handed to the family editor</translation>
    </message>
    <message>
        <source>“%1”未能执行（%2）</source>
        <translation>"%1" failed (%2)</translation>
    </message>
    <message>
        <source>“%1”进行中</source>
        <translation>"%1" in progress</translation>
    </message>
    <message>
        <source>在位编辑已取消，项目未改变</source>
        <translation>In-place edit cancelled; the project is unchanged</translation>
    </message>
    <message>
        <source>在位编辑已完成</source>
        <translation>In-place edit finished</translation>
    </message>
    <message>
        <source>在位编辑已完成，已载入 %1</source>
        <translation>In-place edit finished; loaded %1</translation>
    </message>
    <message>
        <source>已载入 %1 到 %2</source>
        <translation>Loaded %1 into %2</translation>
    </message>
    <message>
        <source>在位编辑未完成，项目未改变</source>
        <translation>The in-place edit did not finish; the project is unchanged</translation>
    </message>
    <message>
        <source>未载入编辑后的族：已选择不载入，项目未改变</source>
        <translation>The edited family was not loaded (you chose not to load it); the project is unchanged</translation>
    </message>
    <message>
        <source>在位编辑未能完成：%1</source>
        <translation>The in-place edit could not finish: %1</translation>
    </message>
    <message>
        <source>未载入编辑后的族：%1</source>
        <translation>The edited family was not loaded: %1</translation>
    </message>
    <message>
        <source>未载入 %1，项目未改变</source>
        <translation>%1 was not loaded; the project is unchanged</translation>
    </message>
    <message>
        <source>已撤销“%1”</source>
        <translation>Undid "%1"</translation>
    </message>
    <message>
        <source>已重做“%1”</source>
        <translation>Redid "%1"</translation>
    </message>
    <message>
        <source>标高</source>
        <comment>browser group</comment>
        <translation>Levels</translation>
    </message>
    <message>
        <source>视图</source>
        <comment>browser group</comment>
        <translation>Views</translation>
    </message>
    <message>
        <source>族</source>
        <comment>browser group</comment>
        <translation>Families</translation>
    </message>
    <message>
        <source>坐标</source>
        <translation>Coordinates</translation>
    </message>
    <message>
        <source>输入点的坐标（x, y 或 x, y, z），按回车确认</source>
        <translation>Type the point's coordinates (x, y or x, y, z) and press Enter</translation>
    </message>
    <message>
        <source>无法使用“%1”：请输入 x, y 或 x, y, z（%2）</source>
        <translation>Cannot use “%1”: type x, y or x, y, z (%2)</translation>
    </message>
    <message>
        <source>端点</source>
        <translation>Endpoint</translation>
    </message>
</context>
</TS>
